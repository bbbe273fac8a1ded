// dvavi: the command-line host of QelDvAviEngine. See README.md beside this
// file for its commands.
#include "Commands.h"
#include "Console.h"

int main(int argc, char** argv) { return qel::dvavi::RunDvavi(qel::dvavi::Utf8Arguments(argc, argv)); }
