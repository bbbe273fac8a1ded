// Failure.h - how a command of dvavi gives up: the message is printed on
// standard error as "dvavi: <message>" and the program ends with the status.
#ifndef DVAVI_FAILURE_H
#define DVAVI_FAILURE_H

#include <stdexcept>
#include <string>

namespace qel::dvavi {

enum : int {
  EXIT_FAILED = 1,       // the work could not be done
  EXIT_USAGE = 2,        // the command line is wrong
  EXIT_INTERRUPTED = 130,  // stopped by Ctrl-C
};

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int status = EXIT_FAILED)
      : std::runtime_error(message), m_status(status) {}
  int Status() const { return m_status; }

 private:
  int m_status;
};

}  // namespace qel::dvavi

#endif  // DVAVI_FAILURE_H
