// File-name wildcards, as the search (and the undelete's path filter) match names.
//
// The whole name must match the whole pattern:
//   *      any run of characters, also none; several in a row act as one
//   ?      exactly one character
//   [...]  one character of a set: "!" right after "[" negates the set; "]" right after "[" (or
//          after "[!") is a member; "a-b" with a < b and b not "]" is an inclusive range; every
//          other character is a member; "]" ends the set. A "[" without a closing "]" stands
//          for itself.
//   any other character matches itself.
// The empty pattern matches only the empty name. Characters are UTF-16 code units.
#pragma once
#include <string>
#include <string_view>

// Case-sensitive: compares code units as they are.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name);

// As the search tests a name: both sides lower-cased first (ASCII letters A-Z only), so
// "*.JPG" matches "photo.jpg".
bool MatchNamePattern(std::u16string_view pattern, std::u16string_view name);
