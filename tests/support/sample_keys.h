// SPDX-License-Identifier: Apache-2.0
// The published RSA sample: a 512-bit key pair and the client random it encrypts, as hex
// of the little-endian numbers the protocol carries. Test support only.
#pragma once

inline constexpr char SAMPLE_MODULUS_HEX[] =
    "37a870fe9ab9a854cb9879447ab9eb3806ea26a147ea19705df352887021b59e50b4e1f51ad82d514d1aad797c8946b0"
    "cc667402d8285d9dd7cafc600f38f9b3";
inline constexpr char SAMPLE_PRIVATE_HEX[] =
    "c107e7d4d3388d36f59e8b960d5565082825a32ec768d644852d32f672a89bba5e8282f05c0ceb6b126aa74515ce41e0"
    "03e5e66ddffd58610b07a47bb3f37194";
inline constexpr char SAMPLE_EXPONENT_HEX[] = "01000100";
inline constexpr char SAMPLE_RANDOM_HEX[] = "ffee0000000000000000000000000000000000000000000000000000000000ff";
