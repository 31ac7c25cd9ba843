#include "settings/settings_document.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/file_bytes.h"

namespace qm {
namespace {

// Builds the document from the parser's events. Members are appended to their object directly;
// a per-object index finds repeated names, so no insertion searches the members already read.
class LinearBuilder : public nlohmann::json_sax<Document> {
    using Members = std::vector<Document::object_t::value_type>;

public:
    explicit LinearBuilder(Document& root)
        : root_(root) {}

    bool null() override { return put(Document(nullptr)); }
    bool boolean(bool value) override { return put(Document(value)); }
    bool number_integer(number_integer_t value) override { return put(Document(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Document(value)); }
    bool number_float(number_float_t value, const string_t&) override {
        return put(Document(value));
    }
    bool string(string_t& value) override { return put(Document(std::move(value))); }
    bool binary(binary_t& value) override { return put(Document::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(Document::object()); }
    bool start_array(std::size_t) override { return open(Document::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        pending_key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& failure) override {
        error_ = failure.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Open {
        Document* value;
        std::unordered_map<std::string, std::size_t> index; // objects only: name to position
    };

    // Places a value in the innermost open container (or as the root) and returns where it is.
    Document* place(Document value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& parent = stack_.back();
        if (parent.value->is_array()) {
            auto& array = parent.value->get_ref<Document::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        // The map's own insertion would search every member; its base vector appends.
        auto& members = static_cast<Members&>(parent.value->get_ref<Document::object_t&>());
        auto [slot, inserted] = parent.index.try_emplace(pending_key_, members.size());
        if (!inserted) {
            members[slot->second].second = std::move(value);
            return &members[slot->second].second;
        }
        members.emplace_back(std::move(pending_key_), std::move(value));
        return &members.back().second;
    }

    bool put(Document value) {
        place(std::move(value));
        return true;
    }

    bool open(Document container) {
        if (stack_.size() >= kMaxSettingsDepth) {
            error_ = "入れ子が深すぎます（上限 " + std::to_string(kMaxSettingsDepth) + " 段）";
            return false;
        }
        Document* placed = place(std::move(container));
        stack_.push_back({placed, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Document& root_;
    std::vector<Open> stack_;
    std::string pending_key_;
    std::string error_;
};

} // namespace

Document parse_settings_document(std::string_view text) {
    Document document;
    LinearBuilder builder(document);
    const bool ok = Document::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::detail::input_format_t::json, true);
    if (!ok) {
        // The partly built document may hold the deep nesting that was refused; it is dropped
        // here, and nlohmann's destructor does not recurse.
        throw Error(builder.error().empty() ? std::string("JSONとして読み取れません")
                                            : builder.error());
    }
    return document;
}

Document load_settings_file(const std::filesystem::path& path) {
    return parse_settings_document(read_file_bytes(path, kMaxSettingsFileBytes));
}

} // namespace qm
