// Test support: the game's rules for a model metadata file, checked independently of the
// writer. An empty result means the text is a valid record the game reads as written.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace make_assets::testing {

// Syntax (one JSON value, nothing after it, no byte-order mark, nesting within 128, no key
// twice in an object) and the record's shape (field kinds, lengths, required fields).
std::string check_meta(const std::string& text);

// The record's numbers as the game takes them, for the checks of meaning: obstacles as
// {x, z, hx, hz, top} objects, lights with their defaults filled in, ramps as written.
nlohmann::json normalised_meta(const std::string& text);

}  // namespace make_assets::testing
