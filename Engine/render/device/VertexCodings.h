#pragma once
// The value codings of vertex streams: the exact range decoder of compressed streams, its
// rounding-up encoder, 16-bit fixed point, 15-bit normals and 16-bit weight pairs.
#include <cstdint>

#include "core/math/Vector3.h"

// m = 2^bits - 1: code m gives high and code 0 low exactly; otherwise low + (high - low) * code / m
// in single precision, clamped to the bounds. Widths above 32 are taken as 32.
float DequantizeExact(uint32_t code, uint32_t bits, float low, float high);
// The smallest code from trunc((value - low) / (high - low) * m) upward (from 0 when the bounds
// are equal; at most m) whose decoded value low + (high - low) * i / m is not below the value.
uint32_t QuantizeUp(float value, uint32_t bits, float low, float high);
// trunc(value * 1024) for 10 fraction bits, trunc(value * 2048) for 11, as 16 bits; 0 otherwise.
uint16_t ToFixed16(float value, int fractionBits);
// x and y from 7 bits each over [-1, 1], z = sqrt(max(0, 1 - x^2 - y^2)), negated by bit 14.
Vector3 UnpackNormal15(uint32_t code);
// The first two of three weights, made to sum to 1 with the third (a sum below 0.000001 gives
// (1, 0)), each in 8 bits over [0, 1]; the first in bits 0-7.
uint16_t PackWeights16(const Vector3& weights);
// The two 8-bit weights and the third as 1 minus both.
Vector3 UnpackWeights16(uint32_t code);

// Bytes of an octree position block of `count` vertices: 256 boxes of 24 bytes and a word each.
int64_t CompressedPositionsSize(int64_t count);
