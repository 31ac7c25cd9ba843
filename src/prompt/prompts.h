#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/ordered_map.h"

namespace qm {

// One document template of the older registry: three prompts for one official document.
struct PromptTemplate {
    std::string name;
    std::string description;
    std::string history_prompt;
    std::string symptoms_prompt;
    std::string summary_prompt;
    bool is_custom = false;
};

using TemplateMap = OrderedMap<PromptTemplate>;

// The lookup failure of an unregistered template key; what() names the key and lists the
// registered ones.
class TemplateNotFoundError : public Error {
public:
    using Error::Error;
};

// The process-wide registry of document templates: three built-ins, then the custom prompt
// records of the settings store.
class PromptManager {
public:
    static TemplateMap TEMPLATES;
    static bool _custom_loaded;

    static void initialize_templates();
    // Never loads custom prompts. Throws TemplateNotFoundError when the key is not registered.
    static PromptTemplate get_template(const std::string& template_key);
    // Adds (or replaces in place) the settings store's custom prompts under "custom_" + record
    // key; removes nothing.
    static void load_custom_prompts();
    // Built-ins first, then custom prompts in stored order; loads these once per process.
    static const TemplateMap& get_all_templates();
    // Drops every custom entry and loads the store's current custom prompts.
    static void reload_custom_prompts();
    // The names of the registered templates, in order; does not load custom prompts.
    static std::vector<std::string> get_template_names();
    // Registers a template under `key` as given (no prefix, not marked custom, not stored),
    // replacing an entry of that key in place, and returns it.
    static PromptTemplate create_custom_template(const std::string& key, const std::string& name,
                                                 const std::string& description,
                                                 const std::string& history_prompt,
                                                 const std::string& symptoms_prompt,
                                                 const std::string& summary_prompt);
    // The same substitution as the preset registry's.
    static std::string format_prompt(std::string_view prompt_template, std::string_view text);
};

} // namespace qm
