// SHA-256 and base64, for the hashes a Content-Security-Policy names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string base64(const std::uint8_t* data, std::size_t size);
// "sha256-BASE64" of `text`, as a CSP source.
std::string csp_hash(std::string_view text);
