#pragma once
#include <cstdint>
#include <string>

int64_t FloorToInt(double x);  // clamped to [-2147483647, 4294967295]
int64_t CeilToInt(double x);
int64_t RoundToInt(double x);  // tie goes to the floor
double SafePow(double x, double y);
bool TestBit(uint32_t value, int n);
uint32_t SetBit(uint32_t value, int n);
uint32_t ClearBit(uint32_t value, int n);

template <typename T>
T ClampToRange(T limitA, T limitB, T x) {
    T lo = limitA < limitB ? limitA : limitB;
    T hi = limitA < limitB ? limitB : limitA;
    return x > hi ? hi : (x < lo ? lo : x);
}
template <typename T>
bool InRange(T x, T limitA, T limitB) {
    T lo = limitA < limitB ? limitA : limitB;
    T hi = limitA < limitB ? limitB : limitA;
    return lo <= x && x <= hi;
}

// ok = the whole text was consumed ("" converts to 0 with ok true). A "0x" prefix is accepted
// in radix 16; a leading minus wraps in the unsigned conversion.
uint32_t TextToUnsigned(const std::string& text, int radix, bool& ok);
int32_t TextToSigned(const std::string& text, int radix, bool& ok);
std::string FormatFixed(double x, int width, int decimals);
