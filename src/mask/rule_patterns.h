#pragma once

#include <string_view>

#include "mask/literal_led_rule.h"
#include "mask/pattern_translation.h"
#include "mask/regex_engine.h"

namespace qm {
class WorkerPool;
}

namespace qm::masking {

// Every rule's pattern, compiled for one set of digits; the texts are in rule_patterns.cpp.
class Patterns {
public:
    explicit Patterns(Digits digits);

    // Pass 1: birthdates and other dates.
    LiteralLedRule explicit_birthdate;
    Regex complex_date;
    Regex full_date;
    Regex year_test; // anchored: the acceptance test of full_date
    Regex era_name_date;
    Regex era_initial_date;
    // Pass 2: telephone numbers.
    Regex phone_with_parens;
    Regex phone_with_hyphens;
    Regex mobile_shape_test; // anchored: the acceptance test of phone_with_hyphens
    Regex phone_no_hyphens;
    // Pass 3: postal codes and addresses.
    Regex postal_code;
    LiteralLedRule explicit_address;
    Regex prefecture_address;      // see find_prefecture_address for how it is searched
    Regex prefecture_address_here; // the same, anchored
    // Pass 4: patient and chart numbers.
    LiteralLedRule labelled_id;
    Regex bare_id;
    Regex file_number;
    // Pass 5: names.
    LiteralLedRule explicit_name;
    Regex filename_name;
    LiteralLedRule after_id_name;
    Regex after_number_name;
};

// The patterns for a text, compiled once per process on first use and shared read-only: those
// with \d as [0-9] unless the text holds a decimal digit outside ASCII (`other_digits`).
const Patterns& patterns_for(bool other_digits);

// Whether the text holds a decimal digit outside ASCII; a long text is searched in parts on the
// pool's threads.
bool holds_other_digits(std::string_view text, WorkerPool& pool);

} // namespace qm::masking
