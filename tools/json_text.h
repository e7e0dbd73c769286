// Pieces of JSON text shared by the commands that print JSON.
#pragma once

#include <string>

// The shortest text that reads back as the same double; NaN, Infinity and
// -Infinity for values that are not finite.
void AppendJsonNumber(std::string& out, double value);
// A quoted string with the characters JSON needs escaped.
void AppendJsonString(std::string& out, const std::string& utf8);

// JSON object helpers: keys are written in the order they are added.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    void End() { out_ += '}'; }
    std::string& Key(const char* key) {
        if (!first_) out_ += ", ";
        first_ = false;
        AppendJsonString(out_, key);
        out_ += ": ";
        return out_;
    }
    void String(const char* key, const std::string& value) { AppendJsonString(Key(key), value); }
    void Number(const char* key, double value) { AppendJsonNumber(Key(key), value); }
    void Integer(const char* key, long long value) { Key(key) += std::to_string(value); }
    void Bool(const char* key, bool value) { Key(key) += value ? "true" : "false"; }
    void Null(const char* key) { Key(key) += "null"; }

private:
    std::string& out_;
    bool first_ = true;
};
