// A small JSON reader for the tests of gbrtool's JSON output (dump, info,
// diff). Accepts the dump's NaN, Infinity and -Infinity besides standard
// JSON and keeps the keys of objects in their order.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Parses a whole JSON text by recursive descent into a tree of nodes that own their children. The
// reader moves one shared index over the text: the first character after blanks picks the branch,
// and arrays and objects call back into the value parser for what they hold. False from any level
// passes straight up and ends the read, leaving the tree filled only as far as parsing got. The
// caller passes in a fresh node, since strings, items and members are appended to what is there.
struct Json {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Searches in order, so the first of several equal keys wins. Gives nullptr when the key is
    // absent or the node holds no members; the pointer stays good only while members is unchanged.
    const Json* Find(const std::string& key) const {
        for (const auto& [name, value] : members) {
            if (name == key) return &value;
        }
        return nullptr;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}
    // The value that is the whole text, or false.
    bool Read(Json& value) {
        if (!Value(value)) return false;
        Blanks();
        // Leftover text fails the read: for "1 2" the index stops at 2 of 3 characters.
        return i_ == s_.size();
    }

private:
    void Blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) i_++;
    }
    // Moves the index only on a full match, so alternatives can be tried in turn. Near the end
    // compare takes just the characters left, and a cut-off word fails to match.
    bool Word(const char* word) {
        size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    bool Value(Json& v) {
        Blanks();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '{') return ObjectValue(v);
        if (c == '[') return ArrayValue(v);
        if (c == '"') {
            v.type = Json::String;
            return StringValue(v.text);
        }
        if (Word("true") || Word("false")) {
            v.type = Json::Bool;
            return true;
        }
        // The type is not set here: a fresh node is already Null.
        if (Word("null")) return true;
        v.type = Json::Number;
        if (Word("NaN")) {
            v.number = std::nan("");
            return true;
        }
        if (Word("Infinity")) {
            v.number = INFINITY;
            return true;
        }
        // Must come before the number grammar, which would take the minus and then fail on the I.
        if (Word("-Infinity")) {
            v.number = -INFINITY;
            return true;
        }
        // JSON's number grammar, then strtod for the value.
        size_t start = i_;
        if (s_[i_] == '-') i_++;
        if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) return false;
        // A leading zero stands alone: "012" yields 0 and leaves "12", which the caller rejects as
        // neither a separator nor the end.
        if (s_[i_] == '0') {
            i_++;
        } else {
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) i_++;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            i_++;
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) return false;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) i_++;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            i_++;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) i_++;
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) return false;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) i_++;
        }
        // strtod gets only the checked characters, so forms it would accept beyond the grammar,
        // such as hexadecimal, never reach it.
        v.number = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
        return true;
    }
    bool StringValue(std::string& out) {
        i_++;  // the opening quote
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    if (i_ + 4 > s_.size()) return false;
                    // The code point is not decoded: each such escape becomes one question mark,
                    // so a surrogate pair gives two.
                    out += '?';
                    i_ += 4;
                    break;
                default: return false;
            }
        }
        return false;
    }
    bool ArrayValue(Json& v) {
        v.type = Json::Array;
        i_++;
        Blanks();
        // The empty array is handled apart because the loop demands a value, which also makes
        // "[1,]" fail.
        if (i_ < s_.size() && s_[i_] == ']') {
            i_++;
            return true;
        }
        while (true) {
            Json item;
            if (!Value(item)) return false;
            v.items.push_back(std::move(item));
            Blanks();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ']') {
                i_++;
                return true;
            }
            if (s_[i_++] != ',') return false;
        }
    }
    bool ObjectValue(Json& v) {
        v.type = Json::Object;
        i_++;
        Blanks();
        if (i_ < s_.size() && s_[i_] == '}') {
            i_++;
            return true;
        }
        while (true) {
            Blanks();
            // Checked after each comma too, so a trailing comma before the closing brace fails.
            if (i_ >= s_.size() || s_[i_] != '"') return false;
            std::string key;
            if (!StringValue(key)) return false;
            Blanks();
            if (i_ >= s_.size() || s_[i_++] != ':') return false;
            Json value;
            if (!Value(value)) return false;
            v.members.emplace_back(std::move(key), std::move(value));
            Blanks();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == '}') {
                i_++;
                return true;
            }
            if (s_[i_++] != ',') return false;
        }
    }

    // A reference, not a copy: the text must outlive the reader.
    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace testsupport
