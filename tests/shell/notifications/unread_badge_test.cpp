#include "src/notifications/unread_badge.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/tray/tray_menu.h"
#include "src/windows/main_window.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::Op;
using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba red{0xE5, 0x39, 0x35, 0xFF};
constexpr Rgba white{0xFF, 0xFF, 0xFF, 0xFF};
constexpr Rgba clear{0x00, 0x00, 0x00, 0x00};

Rgba pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t row, std::uint32_t column) {
  const std::size_t at = (std::size_t{row} * badge_size + column) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

TEST(Badge, IsSixteenBySixteenStraightRgba) {
  EXPECT_EQ(badge_pixels().size(), 1024u);
}

struct PixelCase {
  std::uint32_t row, column;
  Rgba colour;
};

TEST(Badge, SamplePixels) {
  const auto rgba = badge_pixels();
  const PixelCase cases[] = {
      {7, 7, red},    // next to the centre
      {3, 7, red},    // d ~ 4.53
      {2, 7, white},  // d ~ 5.52, just outside the disc
      {1, 7, white},  // d ~ 6.52
      {0, 7, clear},  // d ~ 7.52, just outside the ring
      {0, 0, clear}, {8, 8, red}, {7, 14, white}, {15, 15, clear},
  };
  for (const auto& c : cases) EXPECT_EQ(pixel(rgba, c.row, c.column), c.colour) << c.row << "," << c.column;
}

TEST(Badge, CountsEachColourAndLeavesTheEdgesTransparent) {
  const auto rgba = badge_pixels();
  int reds = 0, whites = 0, clears = 0, others = 0;
  for (std::uint32_t y = 0; y < badge_size; ++y) {
    for (std::uint32_t x = 0; x < badge_size; ++x) {
      const Rgba p = pixel(rgba, y, x);
      if (p == red) {
        ++reds;
      } else if (p == white) {
        ++whites;
      } else if (p == clear) {
        ++clears;
      } else {
        ++others;
      }
      if (x == 0 || y == 0 || x == 15 || y == 15) {
        EXPECT_EQ(p, clear) << y << "," << x;
      }
    }
  }
  EXPECT_EQ(reds, 88);
  EXPECT_EQ(whites, 68);
  EXPECT_EQ(clears, 100);
  EXPECT_EQ(others, 0);
  // Symmetric about the centre between the four middle pixels.
  for (std::uint32_t y = 0; y < badge_size; ++y) {
    for (std::uint32_t x = 0; x < badge_size; ++x) {
      EXPECT_EQ(pixel(rgba, y, x), pixel(rgba, 15 - y, 15 - x));
    }
  }
}

TEST(UnreadTooltip, Texts) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "Corvanta"},
      {1, "Corvanta (1 unread)"},
      {1000000, "Corvanta (1000000 unread)"},  // no grouping
      {4294967295u, "Corvanta (4294967295 unread)"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(unread_tooltip(count), text) << count;
}

class UnreadCount : public testing::ShellTest {
 protected:
  // The shell as start-up makes it: the main window and the tray icon.
  void SetUp() override {
    start();
    ASSERT_TRUE(app->tray_by_id(tray_icon_id));
    sim->clear_ops();
  }

  Json set(const Json& count) { return call("main", "set_unread_count", {{"count", count}}); }

  std::vector<Op> badge_ops() const {
    std::vector<Op> out;
    for (const auto& op : sim->ops())
      if (op.name == "tray.tooltip" || op.name == "image.check" || op.name == "window.overlay")
        out.push_back(op);
    return out;
  }

  static platform::Image badge() { return platform::Image::owned(badge_pixels(), badge_size, badge_size); }
};

TEST_F(UnreadCount, SetsTooltipBadgeAndLauncherCount) {
  struct Case {
    std::uint32_t count;
    std::string tooltip;
  };
  for (const Case& c : {Case{1, "Corvanta (1 unread)"}, Case{4294967295u, "Corvanta (4294967295 unread)"},
                        Case{0, "Corvanta"}}) {
    sim->clear_ops();
    EXPECT_EQ(outcome(set(c.count)), resolved(nullptr)) << c.count;
    const bool badged = c.count > 0;
    std::vector<Op> expected{{"tray.tooltip", "main-tray", c.tooltip}};
    if (badged) expected.push_back({"image.check", "", "16x16"});
    expected.push_back({"window.overlay", "main", badged ? "16x16" : "none"});
    EXPECT_EQ(badge_ops(), expected) << c.count;
    const auto* main = sim->window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->overlay, badged ? std::optional(badge()) : std::nullopt) << c.count;
    EXPECT_EQ(main->overlay_count, c.count);
  }
}

TEST_F(UnreadCount, TheSameCountTwiceSetsEverythingAgain) {
  set(3);
  const auto first = badge_ops();
  sim->clear_ops();
  set(3);
  EXPECT_EQ(badge_ops(), first);
  EXPECT_EQ(first.size(), 3u);
}

TEST_F(UnreadCount, AHiddenMainWindowStillGetsTheBadge) {
  sim->user_closes("main");
  ASSERT_FALSE(sim->window("main")->visible);
  set(5);
  EXPECT_EQ(sim->window("main")->overlay, badge());
  EXPECT_FALSE(sim->window("main")->visible);
}

TEST_F(UnreadCount, WithoutTheMainWindowOnlyTheTooltipChanges) {
  ASSERT_TRUE(sim->destroy_window("main"));
  sim->clear_ops();
  set_unread_count(*app, 2);
  EXPECT_EQ(badge_ops(), (std::vector<Op>{{"tray.tooltip", "main-tray", "Corvanta (2 unread)"}}));
}

// An application with the main window and no tray icon.
class UnreadCountWithoutTray : public UnreadCount {
 protected:
  void SetUp() override {
    platform::Builder builder;
    builder.setup([](platform::App& built_app) -> Status {
      auto window = create_main_window(built_app);
      if (!window) return std::move(window).take_error();
      return {};
    });
    auto built = builder.build(testing::built_in_context(), sim);
    ASSERT_TRUE(built) << built.error();
    app.emplace(std::move(built).value());
    auto code = platform::run(*app);
    ASSERT_TRUE(code) << code.error();
    ASSERT_FALSE(app->tray_by_id(tray_icon_id));
    sim->clear_ops();
  }
};

TEST_F(UnreadCountWithoutTray, TheBadgeIsStillSet) {
  for (const std::uint32_t count : {2u, 0u}) {
    sim->clear_ops();
    set_unread_count(*app, count);
    std::vector<Op> expected;
    if (count > 0) expected.push_back({"image.check", "", "16x16"});
    expected.push_back({"window.overlay", "main", count > 0 ? "16x16" : "none"});
    EXPECT_EQ(badge_ops(), expected) << count;
    EXPECT_EQ(sim->window("main")->overlay, count > 0 ? std::optional(badge()) : std::nullopt) << count;
    EXPECT_EQ(sim->window("main")->overlay_count, count);
  }
}

TEST_F(UnreadCount, AnIconThatCannotBeMadeLeavesTheEarlierBadge) {
  set(2);
  sim->fail("image.check", "no icon");
  sim->clear_ops();
  EXPECT_EQ(outcome(set(7)), resolved(nullptr));
  EXPECT_TRUE(sim->ops("window.overlay").empty());
  EXPECT_EQ(sim->window("main")->overlay, badge());
  EXPECT_EQ(sim->window("main")->overlay_count, 2u);
}

TEST_F(UnreadCount, FailuresOfTooltipAndOverlayAreIgnored) {
  sim->fail("tray.tooltip");
  sim->fail("window.overlay");
  EXPECT_EQ(outcome(set(4)), resolved(nullptr));
  const auto ops = badge_ops();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_TRUE(ops[0].failed && ops[2].failed);
}

TEST_F(UnreadCount, AnUnreadableCountChangesNothing) {
  EXPECT_EQ(outcome(set(-1)), rejected("invalid args `count` for command `set_unread_count`: invalid value: "
                                       "integer `-1`, expected u32"));
  EXPECT_EQ(outcome(set(4294967296)), rejected("invalid args `count` for command `set_unread_count`: invalid "
                                               "value: integer `4294967296`, expected u32"));
  EXPECT_EQ(outcome(set(2.5)), rejected("invalid args `count` for command `set_unread_count`: invalid type: "
                                        "floating point `2.5`, expected u32"));
  EXPECT_TRUE(badge_ops().empty());
}

}  // namespace
}  // namespace corvanta::shell
