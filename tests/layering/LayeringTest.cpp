// The layering of docs/architecture.md, checked on the sources: the table
// there is the one statement of who may include whom, so a new folder or
// a new include that breaks it fails here rather than in a review.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    std::set<std::string> uses;  // folders named in "may use"
    bool qt = false;             // "may use" names Qt
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The backticked folders ("`name/`") of a text, in order.
std::vector<std::string> Folders(const std::string& text)
{
    std::vector<std::string> folders;
    for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos)
            break;
        const std::string name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && name.back() == '/' && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz/") == std::string::npos)
            folders.push_back(name);
        open = close;
    }
    return folders;
}

// The rows of the architecture table: | `folder/` | what | may use |.
std::map<std::string, Layer> ReadLayers(const fs::path& doc)
{
    std::map<std::string, Layer> layers;
    std::istringstream lines(ReadFile(doc));
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.size() < 2 || line.front() != '|' || line.back() != '|')
            continue;
        const size_t firstEnd = line.find('|', 1);
        const size_t lastStart = line.rfind('|', line.size() - 2);
        if (firstEnd == std::string::npos || lastStart <= firstEnd)
            continue;
        const std::vector<std::string> self = Folders(line.substr(1, firstEnd - 1));
        if (self.size() != 1)
            continue;  // the heading and the rule
        const std::string uses = line.substr(lastStart + 1, line.size() - lastStart - 2);
        Layer& layer = layers[self[0]];
        for (const std::string& used : Folders(uses))
            layer.uses.insert(used);
        layer.qt = uses.find("Qt") != std::string::npos;
    }
    return layers;
}

// What a line includes: '"' or '<' and the name, or nothing.
std::pair<char, std::string> Included(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return {};
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return {};
    const size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
    if (end == std::string::npos)
        return {};
    return {line[at], line.substr(at + 1, end - at - 1)};
}

// The longest folder of the table that holds the path ("ui/lists/x.h" is
// in ui/lists/, "ui/main.cpp" in ui/); empty when none does.
std::string FolderOf(const std::map<std::string, Layer>& layers, const std::string& path)
{
    std::string best;
    for (const auto& [folder, layer] : layers)
        if (path.compare(0, folder.size(), folder) == 0 && folder.size() > best.size())
            best = folder;
    return best;
}

// Each folder with everything it reaches through "may use", and whether
// Qt is among it.
void Close(std::map<std::string, Layer>& layers)
{
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [folder, layer] : layers) {
            const std::set<std::string> direct = layer.uses;
            for (const std::string& used : direct) {
                auto it = layers.find(used);
                if (it == layers.end())
                    continue;
                for (const std::string& further : it->second.uses)
                    grew |= layer.uses.insert(further).second;
                if (it->second.qt && !layer.qt)
                    grew = layer.qt = true;
            }
        }
    }
}

// Every include of the tree that its folder's row does not allow.
std::vector<std::string> LayerViolations(const fs::path& root)
{
    std::map<std::string, Layer> layers = ReadLayers(root / "docs/architecture.md");
    std::vector<std::string> faults;
    if (layers.empty()) {
        faults.push_back("docs/architecture.md has no layer table");
        return faults;
    }
    Close(layers);

    const std::set<std::string> skipped = {"tests", "bench", "cmake", "docs"};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (it.depth() == 0 && (skipped.count(name) || name.rfind("build", 0) == 0))
                it.disable_recursion_pending();
            else if (name[0] == '.')
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".inc")
            continue;
        const std::string folder = FolderOf(layers, rel);
        if (folder.empty()) {
            faults.push_back(rel + ": its folder has no row in docs/architecture.md");
            continue;
        }
        const Layer& layer = layers.at(folder);
        std::istringstream lines(ReadFile(it->path()));
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            const std::string where = rel + ":" + std::to_string(number) + ": ";
            const auto [kind, included] = Included(line);
            if (kind == '"') {
                if (included.find('/') == std::string::npos)
                    continue;  // beside the file (generated moc output)
                const std::string target = FolderOf(layers, included);
                if (target.empty())
                    faults.push_back(where + included + " is in no layer");
                else if (target != folder && !layer.uses.count(target))
                    faults.push_back(where + folder + " may not include " + included);
            } else if (kind == '<' && included.size() > 1 && included[0] == 'Q' && std::isalpha(static_cast<unsigned char>(included[1])) && !layer.qt) {
                const std::string header = included.substr(0, included.find('/'));
                faults.push_back(where + folder + " is plain C++ and may not include <" + header + ">");
            }
        }
    }
    return faults;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(Layering, EveryIncludeStaysOnItsFloorOrBelow)
{
    const std::vector<std::string> faults = LayerViolations(ORV_SOURCE_DIR);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// The checker itself on a small tree: what it must refuse and what it
// must let pass, so the test above cannot pass by reading nothing.
TEST(Layering, RefusesUpwardIncludesUnknownFoldersAndQtInPlainCode)
{
    CTempDir dir;
    const fs::path root = dir.Path();
    Write(root / "docs/architecture.md",
          "| folder | what | may use |\n|---|---|---|\n"
          "| `low/` | the floor | — |\n"
          "| `mid/` | above it | `low/` |\n"
          "| `top/` | windows | `mid/`, Qt Widgets |\n"
          "| `top/sub/` | more windows | `top/` |\n");
    Write(root / "low/A.h", "#include \"low/B.h\"\n#include <vector>\n");
    Write(root / "low/B.h", "#include \"mid/C.h\"\n");                         // upward
    Write(root / "mid/C.cpp", "#include \"low/A.h\"\n#include <QString>\n");   // Qt in plain code
    Write(root / "top/D.cpp", "#include \"low/A.h\"\n#include <QWidget>\n#include \"x.moc\"\n");  // allowed
    Write(root / "top/sub/E.cpp", "#include \"low/B.h\"\n#include <QtCore/QObject>\n");           // allowed
    Write(root / "top/F.cpp", "#include \"top/sub/E.h\"\n");                   // sub is above top
    Write(root / "odd/G.cpp", "");                                             // no row
    Write(root / "tests/low/T.cpp", "#include \"top/D.h\"\n");                 // tests are not checked
    Write(root / "mid/H.cpp", "#include \"nowhere/X.h\"\n");

    std::vector<std::string> faults = LayerViolations(root);
    std::sort(faults.begin(), faults.end());
    EXPECT_EQ(Joined(faults),
              "low/B.h:1: low/ may not include mid/C.h\n"
              "mid/C.cpp:2: mid/ is plain C++ and may not include <QString>\n"
              "mid/H.cpp:1: nowhere/X.h is in no layer\n"
              "odd/G.cpp: its folder has no row in docs/architecture.md\n"
              "top/F.cpp:1: top/ may not include top/sub/E.h\n");
}
