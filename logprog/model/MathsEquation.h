#pragma once

// The stored maths equation as the evaluator walks it: token codes shared with the equation
// and library editors, and the in-memory token array.
#include <cstdint>
#include <vector>

namespace qyr::logmodel {

// Token codes; the stored input token 0 becomes -k in memory (input k, counted from 0), and a
// stored constant becomes Constant.
namespace MathsToken {
inline constexpr int32_t Input = 0;
inline constexpr int32_t Plus = 1;
inline constexpr int32_t Minus = 2;
inline constexpr int32_t Times = 3;
inline constexpr int32_t Divide = 4;
inline constexpr int32_t Open = 5;
inline constexpr int32_t Close = 6;
inline constexpr int32_t ArcCos = 10;
inline constexpr int32_t ArcSin = 11;
inline constexpr int32_t ArcTan = 12;
inline constexpr int32_t Cos = 13;
inline constexpr int32_t Exp = 14;
inline constexpr int32_t Ln = 15;
inline constexpr int32_t Log = 16;
inline constexpr int32_t Pi = 17;
inline constexpr int32_t Pwr = 18;
inline constexpr int32_t Sin = 19;
inline constexpr int32_t Sqr = 20;
inline constexpr int32_t Sqrt = 21;
inline constexpr int32_t Tan = 22;
inline constexpr int32_t Abs = 23;
inline constexpr int32_t Hyp = 24;
inline constexpr int32_t Differentiate = 40;
inline constexpr int32_t Integrate = 41;
inline constexpr int32_t LapIntegrate = 42;
inline constexpr int32_t Filter = 43;
inline constexpr int32_t Constant = 255;

inline bool IsOperator(int32_t code)
{
    return (code >= Plus && code <= Divide) || (code >= ArcCos && code <= Hyp);
}
inline bool IsSpecial(int32_t code)
{
    return code >= Differentiate && code <= Filter;
}
} // namespace MathsToken

// Item types and values of equations.
namespace mathsitems {
inline constexpr uint16_t Token = 110;  // child of the equation item
inline constexpr uint16_t Code = 1055;  // 16 bits
inline constexpr uint16_t Value = 1056; // f64 constant
inline constexpr uint16_t AutoRange = 1082;
inline constexpr uint16_t FixedMinimum = 1087;
inline constexpr uint16_t FixedMaximum = 1088;
} // namespace mathsitems

struct TToken
{
    int32_t Code = 0;
    double Constant = 0;
};
static_assert(sizeof(TToken) == 16);

using TEquation = std::vector<TToken>;

} // namespace qyr::logmodel
