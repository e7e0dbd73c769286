// Pieces of JSON text shared by the commands that print JSON.
#pragma once

#include <string>

// The shortest text that reads back as the same double; NaN, Infinity and
// -Infinity for values that are not finite.
void AppendJsonNumber(std::string& out, double value);
// A quoted string with the characters JSON needs escaped.
void AppendJsonString(std::string& out, const std::string& utf8);
