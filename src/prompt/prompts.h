#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/ordered_map.h"
#include "prompt/custom_registry.h"
#include "settings/config_manager.h"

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

// The registry of document templates: three built-ins, then the custom prompt records of the
// settings store it was given. Lookups never load custom prompts; a listing loads them once; a
// reload drops them and loads them again.
//
// Thread safety: the entries are guarded by a lock and handed out as copies; the settings
// store is read before the lock is taken.
class PromptManager {
public:
    // Registers the built-ins. The store must outlive the registry.
    explicit PromptManager(ConfigManager& store);
    PromptManager(const PromptManager&) = delete;
    PromptManager& operator=(const PromptManager&) = delete;

    // Registers the three built-ins again, each in place.
    void initialize_templates();
    // Never loads custom prompts. Throws TemplateNotFoundError when the key is not registered.
    PromptTemplate get_template(const std::string& template_key) const;
    // Adds (or replaces in place) the settings store's custom prompts under "custom_" + record
    // key; removes nothing.
    void load_custom_prompts();
    // Built-ins first, then custom prompts in stored order; loads these once.
    TemplateMap get_all_templates();
    // Drops every custom entry and loads the store's current custom prompts.
    void reload_custom_prompts();
    // The names of the registered templates, in order; does not load custom prompts.
    std::vector<std::string> get_template_names() const;
    // Registers a template under `key` as given (no prefix, not marked custom, not stored),
    // replacing an entry of that key in place, and returns it.
    PromptTemplate create_custom_template(const std::string& key, const std::string& name,
                                          const std::string& description,
                                          const std::string& history_prompt,
                                          const std::string& symptoms_prompt,
                                          const std::string& summary_prompt);
    // The same substitution as the preset registry's.
    static std::string format_prompt(std::string_view prompt_template, std::string_view text);

private:
    CustomRegistry<PromptTemplate> registry_;
};

} // namespace qm
