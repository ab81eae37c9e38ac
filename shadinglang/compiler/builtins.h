#pragma once
// Signatures of the built-in functions that compile to a single instruction.
#include <string>
#include <vector>

namespace zosl::oslc {

// A signature is the return code followed by one code per argument:
//   i f s c p v n m x(void) C(closure color)
//   G float or any triple, all G of one signature alike;  T any triple, alike
//   ? any type;  A any array;  [x an array of x, of any length
//   * any number of further arguments of any type
//   & before a code: the argument is written (an output argument)
struct Builtin {
    std::string name;
    std::string op;
    std::vector<std::string> sigs;
};

// Every built-in with `name`, or null.
const Builtin* findBuiltin(const std::string& name);

}  // namespace zosl::oslc
