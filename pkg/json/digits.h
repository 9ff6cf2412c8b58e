// The shortest decimal digits of a double, in the two layouts the writers use.
#pragma once

#include <string>

namespace kelv::json::internal {

// The decimal exponent of the shortest digits that read back to the finite number:
// 6 for 1234567, -5 for 0.00001, 0 for zero.
int DecimalExponent(double number);

// Appends those digits of a finite number in exponent form, as std::to_chars writes it:
// 1e+21, 1.5e-07, 5e-324.
void AppendExponentForm(std::string& out, double number);

// Appends those digits of a finite number without an exponent: 0.000001, 1000000,
// 123456789012345680000 (not the exact binary value, 123456789012345683968).
void AppendPositionalForm(std::string& out, double number);

}  // namespace kelv::json::internal
