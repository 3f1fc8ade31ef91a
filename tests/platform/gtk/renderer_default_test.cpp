/*
 * Tests the decision to turn the DMA-BUF renderer off and the environment defaults that follow
 * from it. should_disable_dmabuf_renderer weighs a listing of the dri folder against the user's
 * own value of the variable. renderer_defaults takes a listing and a getenv-like lookup and
 * returns only the variables to set. list_folder builds the listing from disk and is what feeds
 * the decision in real use. Two parameterised suites drive the pure functions from tables, and the
 * ListFolder fixture checks the disk side in a temporary folder.
 */
#include "platform/gtk/renderer_default.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::platform::gtk {
namespace {

struct RendererCase {
  const char* name;
  // nullopt stands for a folder that could not be read. It is kept apart from an empty listing,
  // which a missing or empty folder gives.
  std::optional<std::vector<std::string>> dri_entries;
  // nullptr means the user never set the variable. Any string, even an empty one, counts as the
  // user's choice.
  const char* user_value;
  bool disable;
};

// gtest prints a parameter through a PrintTo it finds by argument-dependent lookup, so failure
// messages show the row's name rather than raw bytes.
void PrintTo(const RendererCase& c, std::ostream* os) {
  *os << c.name;
}

class RendererDefault : public testing::TestWithParam<RendererCase> {};

TEST_P(RendererDefault, TurnsTheDmabufRendererOffOnlyWithoutARenderNodeAndUserChoice) {
  const auto& c = GetParam();
  // Going by the rows, the renderer is turned off only when the listing was read, holds no name
  // like "renderD128", and the user left the variable unset. Near misses such as "render",
  // "xrenderD128" or "Renderd128" do not count as render nodes.
  EXPECT_EQ(should_disable_dmabuf_renderer(c.dri_entries, c.user_value), c.disable);
}

// The final lambda names each generated test after its row, so row names must be unique and valid
// as test-name identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, RendererDefault,
    testing::Values(
        // No GPU: no folder, an empty one, or display nodes only.
        RendererCase{"NoDriFolder", std::vector<std::string>{}, nullptr, true},
        RendererCase{"CardOnly", std::vector<std::string>{"card0", "by-path"}, nullptr, true},
        RendererCase{"NearMissNames", std::vector<std::string>{"render", "xrenderD128", "Renderd128"},
                     nullptr, true},
        // A render node, alone or among others: nothing changes.
        RendererCase{"RenderNode", std::vector<std::string>{"renderD128"}, nullptr, false},
        RendererCase{"RenderNodeAmongCards", std::vector<std::string>{"card0", "card1", "renderD129"},
                     nullptr, false},
        // The user's own value wins, whatever it says, even empty.
        RendererCase{"UserKeepsIt", std::vector<std::string>{}, "0", false},
        RendererCase{"UserTurnsItOff", std::vector<std::string>{}, "1", false},
        RendererCase{"UserEmpty", std::vector<std::string>{}, "", false},
        RendererCase{"UserWithRenderNode", std::vector<std::string>{"renderD128"}, "1", false},
        // A folder that could not be read decides nothing.
        RendererCase{"Unreadable", std::nullopt, nullptr, false}),
    [](const testing::TestParamInfo<RendererCase>& row) { return std::string(row.param.name); });

struct DefaultsCase {
  const char* name;
  std::vector<std::string> dri_entries;
  std::map<std::string, std::string> user;  // the user's environment
  // The exact variables renderer_defaults must return. An empty Environment means nothing is set.
  Environment set;
};

void PrintTo(const DefaultsCase& c, std::ostream* os) {
  *os << c.name;
}

class RendererDefaults : public testing::TestWithParam<DefaultsCase> {};

TEST_P(RendererDefaults, SetWhatTheUserLeftUnsetOnlyWhenTheRendererGoesOff) {
  const auto& c = GetParam();
  // Mimics getenv: null for a name the user lacks, otherwise the stored value. The pointers stay
  // valid because they point into c.user, which outlives the call.
  auto lookup = [&](const char* name) -> const char* {
    auto it = c.user.find(name);
    return it == c.user.end() ? nullptr : it->second.c_str();
  };
  // The listing is passed as a plain vector here, so every row stands for a folder that was read.
  EXPECT_EQ(renderer_defaults(c.dri_entries, lookup), c.set);
}

// When the renderer goes off and the user set none of them, all three variables are set.
const Environment all_three{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                            {"GDK_GL", "disable"},
                            {"WEBKIT_WEB_RENDER_DEVICE_FILE", "none"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererDefaults,
    testing::Values(
        DefaultsCase{"NoGpu", {"card0"}, {}, all_three},
        // The GL settings follow the renderer: with a render node, or the user's own renderer choice, none.
        DefaultsCase{"RenderNode", {"renderD128"}, {}, {}},
        DefaultsCase{"UserKeepsTheRenderer", {}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {}},
        DefaultsCase{"UserTurnsTheRendererOff", {}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, {}},
        // A GL variable the user set stays theirs, even empty; the others still come.
        DefaultsCase{"UserGdkGl",
                     {},
                     {{"GDK_GL", "always"}},
                     {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", "none"}}},
        DefaultsCase{"UserRenderDevice",
                     {},
                     {{"WEBKIT_WEB_RENDER_DEVICE_FILE", ""}},
                     {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"GDK_GL", "disable"}}}),
    [](const testing::TestParamInfo<DefaultsCase>& row) { return std::string(row.param.name); });

class ListFolder : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's of pattern in place, which is why m_root is taken from pattern only
    // afterwards. A failing ASSERT in SetUp skips the test body.
    char pattern[] = "/tmp/corvanta-dri-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  std::filesystem::path m_root;
};

TEST_F(ListFolder, MissingFolderIsEmpty) {
  // A missing folder counts as read and empty, not as unreadable. With no user value that leads to
  // turning the renderer off, as in the NoDriFolder row.
  auto names = list_folder((m_root / "dri").string());
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(names->empty());
}

TEST_F(ListFolder, NamesTheEntriesThatDecide) {
  std::filesystem::create_directories(m_root / "dri" / "by-path");
  // put('x') only creates regular files; only the entry names matter. The by-path directory is
  // listed like any other name.
  std::ofstream(m_root / "dri" / "card0").put('x');
  std::ofstream(m_root / "dri" / "renderD128").put('x');
  auto names = list_folder((m_root / "dri").string());
  ASSERT_TRUE(names.has_value());
  EXPECT_FALSE(should_disable_dmabuf_renderer(names, nullptr));
  std::filesystem::remove(m_root / "dri" / "renderD128");
  // Removing the only render node flips the decision on a fresh listing; card0 and by-path alone
  // are not enough.
  EXPECT_TRUE(should_disable_dmabuf_renderer(list_folder((m_root / "dri").string()), nullptr));
}

// A regular file where the folder should be is the unreadable case. list_folder returns nullopt,
// and that decides nothing.
TEST_F(ListFolder, AFileInPlaceOfTheFolderCannotBeRead) {
  std::ofstream(m_root / "dri").put('x');
  EXPECT_FALSE(list_folder((m_root / "dri").string()).has_value());
}

}  // namespace
}  // namespace corvanta::platform::gtk
