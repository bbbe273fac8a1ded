// dvavi: the command-line host of QelDvAviEngine. See README.md beside this
// file for its commands.
#include "commands/Commands.h"
#include "console/Console.h"

int main(int argc, char** argv) { return qel::dvavi::RunDvavi(qel::dvavi::Utf8Arguments(argc, argv)); }
