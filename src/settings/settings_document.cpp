#include "settings/settings_document.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/file_bytes.h"

namespace qm {
namespace {

// Builds the document from the parser's events in time linear in its size. An open object's
// members gather in a vector of movable pairs and go into the object once, when it closes:
// the object's own insertion would search every member, and its storage (pairs with a constant
// name) copies every value whenever it grows. A repeated name is found member by member in a
// small object and through an index in a large one.
class LinearBuilder : public nlohmann::json_sax<Document> {
public:
    LinearBuilder(Document& root, std::size_t max_depth)
        : root_(root)
        , max_depth_(max_depth) {}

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
    static constexpr std::size_t kLinearSearchMembers = 16;

    struct Open {
        Document* value;
        std::vector<std::pair<std::string, Document>> members; // objects only
        std::unordered_map<std::string, std::size_t> index;    // large objects only
    };

    std::optional<std::size_t> find_member(const Open& parent) const {
        if (!parent.index.empty()) {
            const auto found = parent.index.find(pending_key_);
            return found == parent.index.end() ? std::nullopt
                                               : std::optional<std::size_t>(found->second);
        }
        for (std::size_t i = 0; i < parent.members.size(); ++i)
            if (parent.members[i].first == pending_key_)
                return i;
        return std::nullopt;
    }

    // Places a value in the innermost open container (or as the root) and returns where it is.
    // The place stays valid while the value is the innermost open container: nothing is added
    // to its parent until it closes.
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
        if (const auto repeated = find_member(parent)) {
            parent.members[*repeated].second = std::move(value);
            return &parent.members[*repeated].second;
        }
        auto& members = parent.members;
        if (!parent.index.empty()) {
            parent.index.emplace(pending_key_, members.size());
        } else if (members.size() == kLinearSearchMembers) {
            parent.index.reserve(2 * kLinearSearchMembers);
            for (std::size_t i = 0; i < members.size(); ++i)
                parent.index.emplace(members[i].first, i);
            parent.index.emplace(pending_key_, members.size());
        }
        members.emplace_back(std::move(pending_key_), std::move(value));
        return &members.back().second;
    }

    bool put(Document value) {
        place(std::move(value));
        return true;
    }

    bool open(Document container) {
        if (stack_.size() >= max_depth_) {
            error_ = "入れ子が深すぎます（上限 " + std::to_string(max_depth_) + " 段）";
            return false;
        }
        Document* placed = place(std::move(container));
        stack_.push_back({placed, {}, {}});
        return true;
    }

    bool close() {
        Open& closing = stack_.back();
        if (closing.value->is_object()) {
            // The object's base vector takes the members as they are: names are unique here.
            auto& members = static_cast<std::vector<Document::object_t::value_type>&>(
                closing.value->get_ref<Document::object_t&>());
            members.reserve(closing.members.size());
            for (auto& [name, value] : closing.members)
                members.emplace_back(std::move(name), std::move(value));
        }
        stack_.pop_back();
        return true;
    }

    Document& root_;
    std::size_t max_depth_;
    std::vector<Open> stack_;
    std::string pending_key_;
    std::string error_;
};

} // namespace

Document parse_settings_document(std::string_view text) {
    return parse_json_with_depth_limit(text, kMaxSettingsDepth);
}

Document parse_json_with_depth_limit(std::string_view text, std::size_t max_depth) {
    Document document;
    LinearBuilder builder(document, max_depth);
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

std::filesystem::path write_target(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path target = path;
    for (int links = 0;; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)))
            return target;
        if (links == 40)
            throw Error("シンボリックリンクの階層が深すぎるか、循環しています: " + path_text(path));
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            throw Error("シンボリックリンクを読み取れません: " + path_text(target));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

std::size_t remove_stale_temporaries(const std::filesystem::path& directory,
                                     std::string_view prefix, std::chrono::seconds min_age) {
    namespace fs = std::filesystem;
    std::size_t removed = 0;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error)
        return 0;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : entries) {
        const std::string name = path_text(entry.path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored))
            continue;
        const auto changed = entry.last_write_time(ignored);
        if (ignored || now - changed < min_age)
            continue;
        if (fs::remove(entry.path(), ignored))
            ++removed;
    }
    return removed;
}

} // namespace qm
