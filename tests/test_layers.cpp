// The layers of cmake/layers.md hold: every include of the platform and the
// program stays in its own layer or goes to one its layer may include, no
// two folders include each other, and README.md shows the table itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One row of the table. The fourth cell, what the layer may know, is for readers and is not kept.
struct Layer {
    std::string name;
    std::vector<std::string> parts;  // folders and single files
    // Only layers named in the row itself; a permission is not passed on through another layer.
    std::set<std::string> uses;
};

// Splits at any white space, so padding in a cell does not matter and a blank cell gives no words.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The table's rows, "| name | parts | uses | what it may know |", in order.
std::vector<std::string> table_rows(const std::string& text) {
    // The separator row is kept too, because the README must show the table exactly; parse_layers
    // skips it.
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("| ") || line.starts_with("|---")) rows.push_back(line);
    return rows;
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the table; a layer naming one that is not above it is a fault.
std::vector<Layer> parse_layers(const std::string& text, std::vector<std::string>& faults) {
    // Grows row by row, so while a row is read it holds just the rows above it.
    std::vector<Layer> layers;
    for (const std::string& row : table_rows(text)) {
        if (row.starts_with("|---")) continue;
        std::vector<std::string> cells;
        // Starts behind the row's leading bar. Each cell runs to the next bar: "| low | low | | a
        // |" gives " low ", " low ", " " and " a ", and the blank third cell later yields no uses.
        std::size_t pos = 1;
        while (pos < row.size()) {
            const std::size_t bar = row.find('|', pos);
            if (bar == std::string::npos) break;
            cells.push_back(row.substr(pos, bar - pos));
            pos = bar + 1;
        }
        if (cells.size() != 4) {
            faults.push_back("layers table: a row without four cells: " + row);
            continue;
        }
        const std::vector<std::string> name = words(cells[0]);
        // Passes over the heading row, whose first cell is "layer", and rows whose first cell is
        // not a single word.
        if (name.size() != 1 || name[0] == "layer") continue;
        Layer l{name[0], words(cells[1]), {}};
        for (const std::string& u : words(cells[2])) {
            // The layer is added only after this check, so naming itself is a fault as well.
            // Permissions therefore point up the table only and cannot form a ring.
            if (std::none_of(layers.begin(), layers.end(),
                             [&](const Layer& b) { return b.name == u; }))
                faults.push_back("layers table: " + l.name + " may include " + u +
                                 ", which is not a layer below it");
            // Kept even after a fault, so a wrong name in the table is told once and not again for
            // each include that relies on it.
            l.uses.insert(u);
        }
        layers.push_back(l);
    }
    return layers;
}

// The layer a file of the tree belongs to: its longest part that is the file
// or a folder holding it. Empty when none.
std::string layer_of(const std::vector<Layer>& layers, const std::string& file) {
    // The longest match wins: with parts a and a/b, the file a/b/c.hpp belongs to a/b. The slash
    // added to the part stops "top" from claiming "topper/x.hpp", so parts are written without a
    // trailing slash.
    std::string best, best_part;
    for (const Layer& l : layers)
        for (const std::string& p : l.parts)
            if ((file == p || file.starts_with(p + "/")) && p.size() > best_part.size()) {
                best = l.name;
                best_part = p;
            }
    return best;
}

std::string folder_of(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    // A file at the root gets ".", so it still has a folder to stand for it in the include graph.
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

// Every fault of the tree under root against its cmake/layers.md, one line
// each naming the file and the include.
std::vector<std::string> layer_faults(const fs::path& root) {
    std::vector<std::string> faults;
    const std::vector<Layer> layers = parse_layers(read(root / "cmake/layers.md"), faults);
    // Points into layers, which is const from here on, so the pointers stay good.
    std::map<std::string, const Layer*> by_name;
    for (const Layer& l : layers) by_name[l.name] = &l;

    // A set takes a file once even if two parts cover it, and its sorted order makes the order of
    // the faults fixed, whatever order the directory walk gives.
    std::set<std::string> files;
    for (const Layer& l : layers)
        for (const std::string& p : l.parts) {
            const fs::path full = root / p;
            // A part that is a single file is taken whatever its extension; the filter on
            // extensions below is for folders.
            if (fs::is_regular_file(full)) files.insert(p);
            if (!fs::is_directory(full)) continue;
            for (const fs::directory_entry& e : fs::recursive_directory_iterator(full)) {
                const std::string ext = e.path().extension().string();
                if (e.is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".h"))
                    files.insert(fs::relative(e.path(), root).generic_string());
            }
        }

    // Quoted includes only, so <vector> is passed over. The raw string needs its own delimiter
    // because the pattern itself contains )", which would end a plain one.
    static const std::regex include_re(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::map<std::string, std::set<std::string>> folder_edges;
    for (const std::string& file : files) {
        // Every file here came from some layer's part, so layer_of finds a name and at() finds its
        // entry.
        const Layer& from = *by_name.at(layer_of(layers, file));
        std::ifstream in(root / file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            // Counted before the line is tested, so the number is the line's place in the file,
            // from 1.
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include_re)) continue;
            const std::string target = m[1];
            const std::string where =
                file + ":" + std::to_string(number) + ": includes \"" + target + "\"";
            const std::string to = layer_of(layers, target);
            // Targets are read as paths from the root, not from the including file's folder. One
            // that is missing on disk is a fault even under a layer's folder, and adds no folder
            // edge.
            if (to.empty() || !fs::exists(root / target)) {
                faults.push_back(where + ", which is in no layer");
                continue;
            }
            if (to != from.name && !from.uses.contains(to))
                faults.push_back(where + ": " + from.name + " may not include " + to);
            // Recorded even if the include was just reported, so one bad include can also show up
            // as a cycle. Edges inside a folder are left out, or each such folder would count as a
            // cycle.
            if (folder_of(target) != folder_of(file))
                folder_edges[folder_of(file)].insert(folder_of(target));
        }
    }

    // No folder reaches itself through the folders it includes.
    std::map<std::string, int> state;  // 1: on the path, 2: done
    std::vector<std::string> path;
    // A depth-first walk. It is a std::function because the lambda has to call itself by name.
    std::function<void(const std::string&)> visit = [&](const std::string& f) {
        state[f] = 1;
        path.push_back(f);
        for (const std::string& g : folder_edges[f]) {
            // The folder is still on the path, so the cycle is the path from there to its end:
            // with top/a, top/b on the path and an include of top/a, it reads top/a -> top/b ->
            // top/a.
            if (state[g] == 1) {
                std::string cycle;
                for (auto it = std::find(path.begin(), path.end(), g); it != path.end(); ++it)
                    cycle += *it + " -> ";
                faults.push_back("folders include each other: " + cycle + g);
            } else if (state[g] == 0) {
                visit(g);
            }
        }
        path.pop_back();
        // A finished folder is not entered again, so its edges are followed once and its cycles
        // are not repeated.
        state[f] = 2;
    };
    // The walk may add empty entries to folder_edges through operator[]; a std::map keeps its
    // iterators valid on insertion, so this loop can go on.
    for (const auto& [f, _] : folder_edges)
        if (state[f] == 0) visit(f);
    return faults;
}

// Ends each line with a newline, so an empty list gives "" and a failed comparison prints one
// fault to a line.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST(Layers, EveryIncludeGoesToItsOwnLayerOrOneBelowItMayUse) {
    EXPECT_EQ(joined(layer_faults(BELVO_SOURCE_DIR)), "");
}

// layer_faults looks only at files that the table's parts cover. This test walks the folders
// themselves, so it finds the file that no part covers, whatever its extension.
TEST(Layers, EveryPlatformAndProgramFileIsInALayer) {
    std::vector<std::string> faults;
    const std::vector<Layer> layers =
        parse_layers(read(fs::path(BELVO_SOURCE_DIR) / "cmake/layers.md"), faults);
    for (const char* top : {"platform", "control", "shapes", "effects", "picture"})
        for (const fs::directory_entry& e :
             fs::recursive_directory_iterator(fs::path(BELVO_SOURCE_DIR) / top)) {
            const std::string file = fs::relative(e.path(), BELVO_SOURCE_DIR).generic_string();
            if (e.is_regular_file() && layer_of(layers, file).empty())
                faults.push_back(file + " is in no layer");
        }
    EXPECT_EQ(joined(faults), "");
}

// The developer section's table is the build's: the same rows, in order.
TEST(Layers, ReadmeShowsTheBuildsTable) {
    const fs::path root = BELVO_SOURCE_DIR;
    const std::vector<std::string> table = table_rows(read(root / "cmake/layers.md"));
    const std::string readme = read(root / "README.md");
    // An empty table would join to "", which find() meets in any text, and the next check would
    // pass on nothing.
    ASSERT_FALSE(table.empty());
    EXPECT_NE(readme.find(joined(table)), std::string::npos)
        << "README.md's layers table differs from cmake/layers.md; it should read:\n"
        << joined(table);
}

// The check itself: a small tree with an include up a layer, one to a
// layer not named, and two folders that include each other.
TEST(Layers, NamesTheFileAndTheIncludeThatBreakTheTable) {
    const fs::path root = fs::path(testing::TempDir()) / "belvo-layers";
    // Clears what an interrupted run may have left, since stray files would be scanned too.
    fs::remove_all(root);
    const auto put = [&](const std::string& file, const std::string& text) {
        // Makes the folders first, because opening a stream does not; the temporary stream in the
        // next line closes at once, so the text is on disk before it is read.
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    put("cmake/layers.md",
        "| layer | folders | may include | what it may know |\n"
        "|---|---|---|---|\n"
        "| low | low | | a |\n"
        "| mid | mid | low | b |\n"
        "| top | top/a top/b | low | c |\n");
    put("low/l.hpp", "#include \"mid/m.hpp\"\n");
    put("mid/m.hpp", "#include \"low/l.hpp\"\n");
    put("top/a/a.hpp", "#include \"top/b/b.hpp\"\n#include \"low/l.hpp\"\n");
    put("top/b/b.hpp", "#include <vector>\n#include \"top/a/a.hpp\"\n#include \"mid/m.hpp\"\n");
    const std::vector<std::string> faults = layer_faults(root);
    // Include faults come first, in file order, then the cycles from the lowest folder name. The
    // second walk meets low and mid as done, so their cycle is listed once.
    const std::vector<std::string> expected = {
        "low/l.hpp:1: includes \"mid/m.hpp\": low may not include mid",
        "top/b/b.hpp:3: includes \"mid/m.hpp\": top may not include mid",
        "folders include each other: low -> mid -> low",
        "folders include each other: top/a -> top/b -> top/a",
    };
    EXPECT_EQ(joined(faults), joined(expected));
    fs::remove_all(root);
}

}  // namespace
