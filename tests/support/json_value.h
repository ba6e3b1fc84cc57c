#ifndef KELVO_TESTS_SUPPORT_JSON_VALUE_H
#define KELVO_TESTS_SUPPORT_JSON_VALUE_H

// A strict reader of JSON text (RFC 8259): one value, white space around
// it, nothing else. Strings must be valid UTF-8 with every control
// character escaped; numbers follow the grammar exactly (no leading zeros,
// no "+", no bare "."); objects keep their members in order and may not
// repeat a key. Anything else throws std::runtime_error saying where.

#include <string>
#include <utility>
#include <vector>

struct jsonValue {
    enum class kind { null, boolean, number, string, array, object };
    kind what = kind::null;
    bool boolean = false;
    double number = 0;
    std::string numberText;  // the number as written
    std::string text;        // a string's bytes, escapes resolved (UTF-8)
    std::vector<jsonValue> items;
    std::vector<std::pair<std::string, jsonValue>> members;

    // The member of an object by key; throws when there is none (or this is no object).
    const jsonValue& operator[](const std::string& key) const;
    bool Has(const std::string& key) const;
    // The keys of an object, in order.
    std::vector<std::string> Keys() const;
};

jsonValue Parse_Json(const std::string& text);

#endif
