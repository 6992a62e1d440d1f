// The main window as the user meets it: size, place, caption and every
// control in its box with its text and look; the two widths of the login
// panel; Esc and Enter; the link label; screenshots narrow and wide.
#include "ui/window/main_window.h"

#include "lookup/charset.h"
#include "ui/window/gtk_toolkit.h"
#include "ui/window/program.h"
#include "ui/workflow/login_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/window/window_test_support.h"

namespace morvellin {
namespace {

namespace wt = morvellin::testing;
using namespace std::chrono_literals;

// One control's expected box: the name FindByName looks it up by, its offset in pixels from the
// window's top-left corner, and the width and height GTK allocates to it.
struct Box {
  const char* name;
  int left, top, width, height;
};

// The layout, control by control: place in the client area and size.
constexpr Box kLayout[] = {
    {"按钮2", 18, 8, 174, 32},     {"编辑框3", 19, 47, 173, 441}, {"按钮6", 213, 25, 80, 32},
    {"标签1", 200, 80, 96, 16},    {"编辑框1", 200, 100, 112, 24}, {"标签2", 200, 132, 96, 16},
    {"编辑框2", 200, 152, 112, 24}, {"按钮3", 199, 184, 112, 24},  {"标签4", 208, 224, 40, 24},
    {"标签5", 248, 223, 64, 16},   {"标签11", 194, 264, 128, 40}, {"标签12", 208, 304, 112, 16},
    {"标签3", 240, 336, 64, 40},   {"按钮4", 200, 400, 111, 40},  {"按钮1", 199, 448, 112, 40},
    {"按钮5", 328, 8, 208, 32},    {"编辑框4", 322, 48, 216, 440}, {"进度条1", 15, 496, 521, 16},
    {"超文本浏览框1", 559, 12, 385, 236},                         {"按钮7", 560, 256, 384, 32},
    {"图片框1", 553, 289, 208, 304}, {"标签6", 768, 296, 160, 32},  {"标签7", 768, 328, 144, 48},
    {"标签8", 767, 375, 168, 48},  {"标签9", 768, 416, 184, 48},  {"标签10", 768, 456, 176, 40},
};

// One control's expected caption, looked up by the same names as the layout boxes.
struct Caption {
  const char* name;
  const char* text;
};

// 标签12 is not listed here: its text is checked only as non-empty and unshortened, not against a
// fixed string or a single line.
constexpr Caption kCaptions[] = {
    {"按钮2", "①导入文本"},
    {"按钮6", "清空内容"},
    {"标签1", "要查询的旺旺号："},
    {"标签2", "查询结果："},
    {"按钮3", "单号查ID"},
    {"标签4", "总数："},
    {"标签5", ""},
    {"标签11", "进入官网了解更多软件"},
    {"标签3", "》》》》"},
    {"按钮4", "②登录淘宝帐号"},
    {"按钮1", "③批量查询ID信息"},
    {"按钮5", "④复制结果到剪切版"},
    {"按钮7", "<<<<<<<<<<<      登录好帐号后点击收回窗口"},
    {"标签6", "扫一扫关注Velkor微信公众帐号："},
    {"标签7", "新资讯第一时间了解！"},
    {"标签8", "每周还有不同的福利等着你哦！"},
    {"标签9", "关注成功后，回复“福利”"},
    {"标签10", "即可领取！！"},
};

// The label that shows a control's caption: the control itself, or the label
// inside a button or the link's event box.
Gtk::Label* CaptionOf(Gtk::Widget* widget) {
  // A plain label shows its own caption.
  if (auto* label = dynamic_cast<Gtk::Label*>(widget)) return label;
  // A Gtk::Bin holds one child, so this covers both a button and an event box; a child that is not
  // a label gives null, which the callers' ASSERT_NE stops on.
  if (auto* bin = dynamic_cast<Gtk::Bin*>(widget)) return dynamic_cast<Gtk::Label*>(bin->get_child());
  return nullptr;
}

// Each test gets its own copy of the options, so a test may change them before building the window
// without affecting the others.
class MainWindowTest : public ::testing::Test {
 protected:
  ProgramOptions options = wt::QuietProgramOptions();
};

// Every check here is made on the shown window, since the frame and the monitor are only known
// once it is mapped.
TEST_F(MainWindowTest, StartsNarrowCentredCaptionedWithItsIcon) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  ASSERT_TRUE(wt::ShowAndWait(window));
  const wt::Frame frame = wt::WindowFrame(window);
  EXPECT_EQ(frame.width, 552);
  EXPECT_EQ(frame.height, 537);

  // The window is centred in the monitor's work area, not the whole screen. With a 1920×1040 work
  // area at 0,0 it stands at x = (1920 − 552) / 2 = 684 and y = (1040 − 537) / 2 = 251, integer
  // division dropping the half.
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(
      gdk_display_get_default(), gtk_widget_get_window(GTK_WIDGET(window.gobj())));
  GdkRectangle screen;
  gdk_monitor_get_workarea(monitor, &screen);
  EXPECT_EQ(frame.x, screen.x + (screen.width - 552) / 2);
  EXPECT_EQ(frame.y, screen.y + (screen.height - 537) / 2);

  EXPECT_EQ(window.get_title(), "Morvellin");
  EXPECT_FALSE(window.get_resizable());
  EXPECT_EQ(window.get_default_widget(), nullptr);  // Enter presses no button
  Glib::RefPtr<Gdk::Pixbuf> icon = window.get_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->get_width(), 32);
  EXPECT_EQ(icon->get_height(), 32);
}

// Each control must be shown, take input and sit exactly in its box; the place is measured from
// the window's own origin, not the control's parent.
TEST_F(MainWindowTest, EveryControlFillsExactlyItsBox) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  ASSERT_TRUE(wt::ShowAndWait(window));
  for (const Box& box : kLayout) {
    SCOPED_TRACE(box.name);
    Gtk::Widget* widget = wt::FindByName(window, box.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->get_visible());
    EXPECT_TRUE(widget->is_sensitive());
    // Both start at −1 so that a failed translation cannot pass as 0,0; the ASSERT ends the loop
    // in that case anyway.
    int left = -1, top = -1;
    ASSERT_TRUE(widget->translate_coordinates(window, 0, 0, left, top));
    EXPECT_EQ(left, box.left);
    EXPECT_EQ(top, box.top);
    EXPECT_EQ(widget->get_allocated_width(), box.width);
    EXPECT_EQ(widget->get_allocated_height(), box.height);
  }
}

TEST_F(MainWindowTest, CaptionsAreWholeOnOneLine) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  ASSERT_TRUE(wt::ShowAndWait(window));
  for (const Caption& caption : kCaptions) {
    SCOPED_TRACE(caption.name);
    Gtk::Label* label = CaptionOf(wt::FindByName(window, caption.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), caption.text);
    // The caption fits its box: not cut short, not wrapped.
    EXPECT_FALSE(label->get_layout()->is_ellipsized());
    EXPECT_EQ(label->get_layout()->get_line_count(), 1);
  }
  // The slogan's text is not fixed here, and only truncation is checked, so it may wrap over its
  // two rows of box.
  Gtk::Label* slogan = CaptionOf(wt::FindByName(window, "标签12"));
  ASSERT_NE(slogan, nullptr);
  EXPECT_FALSE(slogan->get_text().empty());
  EXPECT_FALSE(slogan->get_layout()->is_ellipsized());
}

TEST_F(MainWindowTest, FontsAndColoursFollowTheLayout) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  ASSERT_TRUE(wt::ShowAndWait(window));
  // Only 标签6 to 标签10, the lines beside the picture, are red; the check on 标签1 below keeps the
  // colour from being applied to every label.
  const Gdk::RGBA red("#ff0000");
  for (const char* name : {"标签6", "标签7", "标签8", "标签9", "标签10"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(wt::FindByName(window, name)->get_style_context()->get_color(), red);
  }
  EXPECT_NE(window.标签1.get_style_context()->get_color(), red);

  // The link's own label and 按钮7's inner label are the two bold, 12-pixel captions.
  for (Gtk::Label* label : {static_cast<Gtk::Label*>(&window.标签11.label), CaptionOf(&window.按钮7)}) {
    // A 12-pixel CSS size comes back as 9 points, that is 9 × 1024 Pango units; 9216 × 96 / 72 =
    // 12288 = 12 × PANGO_SCALE. Multiplying before dividing keeps the arithmetic exact.
    const Pango::FontDescription font = label->get_style_context()->get_font();
    EXPECT_EQ(font.get_weight(), Pango::WEIGHT_BOLD);
    // GTK keeps CSS sizes in points, at 96 pixels to 72 points.
    EXPECT_EQ(font.get_size() * 96 / 72, 12 * PANGO_SCALE);
  }
  bool underlined = false;
  PangoAttrList* attributes = gtk_label_get_attributes(window.标签11.label.gobj());
  ASSERT_NE(attributes, nullptr);
  // The returned list holds copies of the attributes, which this test frees after the scan; the
  // attribute list itself stays the label's.
  GSList* list = pango_attr_list_get_attributes(attributes);
  for (GSList* item = list; item; item = item->next) {
    auto* attribute = static_cast<PangoAttribute*>(item->data);
    // Only a single underline counts; the cast is valid because underline attributes carry an
    // integer value.
    underlined = underlined || (attribute->klass->type == PANGO_ATTR_UNDERLINE &&
                                reinterpret_cast<PangoAttrInt*>(attribute)->value ==
                                    PANGO_UNDERLINE_SINGLE);
  }
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  EXPECT_TRUE(underlined);
  EXPECT_NE(window.标签1.get_style_context()->get_font().get_weight(), Pango::WEIGHT_BOLD);
}

TEST_F(MainWindowTest, PictureIsScaledToFitItsBox) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  // Read without showing the window: the picture is already scaled when the window is built.
  Glib::RefPtr<Gdk::Pixbuf> picture = window.图片框1.get_pixbuf();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->get_width(), 208);
  EXPECT_EQ(picture->get_height(), 270);
  // Centred in the 304 pixels of its box: 17 below the top.
  EXPECT_EQ(window.图片框1.get_valign(), Gtk::ALIGN_FILL);
  EXPECT_FLOAT_EQ(window.图片框1.property_yalign().get_value(), 0.5f);
}

// The address is read straight after construction, without showing the window or running the loop,
// so the load must have been asked for while the window was built. The refusing proxy keeps the
// request on this machine.
TEST_F(MainWindowTest, StartsLoadingTheLoginPageWhileBuilt) {
  // A proxy on a closed loopback port: the load starts and fails here.
  wt::RefusingPort refusing;
  options.browser.load_login_page = true;
  options.browser.proxy_address = "http://127.0.0.1:" + std::to_string(refusing.port());
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()),
               "https://login.taobao.com/member/login.jhtml?redirectURL=http%3A%2F%2Fwww.taobao.com%2F");
}

TEST_F(MainWindowTest, LongLinesWrapAtTheBoxWidth) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  ASSERT_TRUE(wt::ShowAndWait(window));
  Glib::RefPtr<Gtk::TextBuffer> buffer = window.编辑框4.view.get_buffer();
  // A single 300-letter word with no spaces in it.
  buffer->set_text(std::string(300, 'a'));
  // Gives the text view main-loop time to lay out the new text before its iterators' positions are
  // read.
  wt::RunFor(200ms);
  Gdk::Rectangle first, last;
  window.编辑框4.view.get_iter_location(buffer->begin(), first);
  window.编辑框4.view.get_iter_location(buffer->end(), last);
  // The end lying on a lower row than the start shows the text wrapped rather than running off to
  // the right.
  EXPECT_GT(last.get_y(), first.get_y());
  EXPECT_LE(last.get_x(), window.编辑框4.get_allocated_width());
}

// The progress bar's middle row as painted, inside its border.
std::vector<uint32_t> PaintedProgressRow(MainWindow& window) {
  // Once the window has painted itself after the change, its allocation is
  // up to date.
  bool drawn = false;
  // Connected before the default handler; returning false lets the window paint as usual.
  sigc::connection watch = window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      false);
  window.queue_draw();
  EXPECT_TRUE(wt::WaitUntil([&] { return drawn; }));
  watch.disconnect();
  // The whole window is painted again into an off-screen ARGB32 surface of its own size, so pixel
  // positions match window coordinates.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, window.get_allocated_width(),
                                             window.get_allocated_height());
  auto context = Cairo::Context::create(surface);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), context->cobj());
  // Pending drawing must reach the surface's memory before its bytes are read.
  surface->flush();
  int left = 0, top = 0;
  window.进度条1.translate_coordinates(window, 0, 0, left, top);
  // The middle row of the bar: at a top of 496 and a height of 16, that is row 504.
  const unsigned char* row = surface->get_data() +
                             (top + window.进度条1.get_allocated_height() / 2) * surface->get_stride();
  std::vector<uint32_t> pixels;
  // Two pixels are dropped at each end for the border; at left 15 and width 521 that keeps x from
  // 17 to 532, 516 pixels.
  for (int x = left + 2; x < left + window.进度条1.get_allocated_width() - 2; ++x) {
    // In ARGB32 each pixel is one native-endian 32-bit word, 4 bytes wide.
    pixels.push_back(*reinterpret_cast<const uint32_t*>(row + x * 4));
  }
  return pixels;
}

// The share of `row` painted unlike the empty trough.
double Filled(const std::vector<uint32_t>& row, uint32_t trough) {
  // The callers keep the row non-empty; the first call is guarded by the ASSERT on `start` in the
  // test below.
  return double(std::count_if(row.begin(), row.end(), [&](uint32_t p) { return p != trough; })) /
         row.size();
}

// What the user sees of the bar: empty at the start, then the toolkit's
// position within its range.
TEST_F(MainWindowTest, ProgressBarIsPaintedEmptyAtStartThenAsTheToolkitSays) {
  // Built as the whole Program rather than a hosted window, so that the test can reach its
  // toolkit.
  Program program(options);
  MainWindow& window = program.window();
  ASSERT_TRUE(wt::ShowAndWait(window));
  const std::vector<uint32_t> start = PaintedProgressRow(window);
  ASSERT_FALSE(start.empty());
  // The trough colour is taken from the empty bar's rightmost pixel, which no fill may cover at
  // the start.
  const uint32_t trough = start.back();
  EXPECT_EQ(Filled(start, trough), 0.0);
  program.toolkit().SetProgressMaximum(4);
  program.toolkit().SetProgressPosition(1);
  // A position of 1 out of a maximum of 4 should fill a quarter; the 0.05 tolerance allows about
  // 26 of the 516 pixels for edge rounding.
  EXPECT_NEAR(Filled(PaintedProgressRow(window), trough), 0.25, 0.05);
  // A position past the maximum of 4 must still paint the bar all but full.
  program.toolkit().SetProgressPosition(9);
  EXPECT_GT(Filled(PaintedProgressRow(window), trough), 0.95);
}

// The two lists run in parallel: `widths[i]` is the frame width expected after `clicks[i]`.
struct WidthCase {
  std::vector<const char*> clicks;
  std::vector<int> widths;  // after each click
};

// 按钮4 opens the wide 965-pixel window and 按钮7 gives back the 559-pixel one; repeating either click
// keeps the width it already has, and the place and height never change.
TEST_F(MainWindowTest, LoginButtonsSetTheWidthKeepingTheOtherEdges) {
  const WidthCase cases[] = {
      {{"按钮4", "按钮7"}, {965, 559}},
      {{"按钮7"}, {559}},
      {{"按钮4", "按钮4"}, {965, 965}},
      {{"按钮7", "按钮4", "按钮7"}, {559, 965, 559}},
  };
  for (const WidthCase& test : cases) {
    // A fresh program for each case, so each sequence starts from the start width and place.
    Program program(wt::QuietProgramOptions());
    MainWindow& window = program.window();
    ASSERT_TRUE(wt::ShowAndWait(window));
    const wt::Frame start = wt::WindowFrame(window);
    for (size_t i = 0; i < test.clicks.size(); ++i) {
      SCOPED_TRACE(std::string("click ") + std::to_string(i + 1) + " on " + test.clicks[i]);
      wt::SendClick(*wt::FindByName(window, test.clicks[i]));
      // The resize arrives asynchronously, so the width is awaited before the frame is read.
      EXPECT_TRUE(wt::WaitForWidth(window, test.widths[i]));
      const wt::Frame frame = wt::WindowFrame(window);
      EXPECT_EQ(frame.width, test.widths[i]);
      EXPECT_EQ(frame.x, start.x);
      EXPECT_EQ(frame.y, start.y);
      EXPECT_EQ(frame.height, 537);
    }
  }
}

// The widget given focus, the modifier state sent with Esc, and whether the window should close.
struct KeyCase {
  const char* focus;
  guint state;
  bool closes;
};

// Only Ctrl, Shift and Alt keep Esc from closing; Num Lock does not count as a modifier here.
TEST_F(MainWindowTest, EscapeClosesUnlessModified) {
  const KeyCase cases[] = {
      {"编辑框3", 0, true},
      {"编辑框4", 0, true},
      {"编辑框1", 0, true},
      {"按钮1", 0, true},
      {"编辑框3", GDK_MOD2_MASK, true},  // Num Lock on
      {"编辑框3", GDK_CONTROL_MASK, false},
      {"编辑框4", GDK_SHIFT_MASK, false},
      {"编辑框1", GDK_MOD1_MASK, false},
  };
  for (const KeyCase& test : cases) {
    SCOPED_TRACE(std::string(test.focus) + " state " + std::to_string(test.state));
    wt::HostedWindow hosted;
    MainWindow& window = hosted.window;
    ASSERT_TRUE(wt::ShowAndWait(window));
    Gtk::Widget* focus = wt::FindByName(window, test.focus);
    // Focus goes to the box's text view, the part that takes keys.
    if (auto* box = dynamic_cast<MultiLineBox*>(focus)) focus = &box->view;
    focus->grab_focus();
    wt::SendKey(window, GDK_KEY_Escape, test.state);
    ASSERT_TRUE(wt::WaitForQueuedInput());
    // A case that must not close waits out the whole 5 s, so the three such cases add 15 s to the
    // test.
    const bool closed = wt::WaitUntil([&] { return !window.get_visible(); }, 5s);
    EXPECT_EQ(closed, test.closes);
    EXPECT_EQ(window.closing(), test.closes);
  }
}

// The page decides whether it takes Esc; what it leaves closes the window.
TEST_F(MainWindowTest, EscapeTakenByThePageDoesNotClose) {
  // Script added to the page, and whether Esc should then close the window.
  struct PageCase {
    const char* script;
    bool closes;
  };
  // The empty script leaves the page only counting Esc; the second also cancels its default
  // action.
  const PageCase cases[] = {
      {"", true},
      {"document.addEventListener('keydown', e => { if (e.key === 'Escape') e.preventDefault(); });",
       false},
  };
  for (const PageCase& test : cases) {
    SCOPED_TRACE(test.closes ? "page ignores Esc" : "page takes Esc");
    wt::HostedWindow hosted;
    MainWindow& window = hosted.window;
    ASSERT_TRUE(wt::ShowAndWait(window));
    // The pane is only in view in the wide window.
    window.SetOuterWidth(kWideWindowWidth);
    ASSERT_TRUE(wt::WaitForWidth(window, 965));
    // The page counts the Esc presses that reach it.
    const std::string page =
        std::string("<html><body><input id=name autofocus><script>window.escapes = 0;"
                    "document.addEventListener('keydown', e => {"
                    " if (e.key === 'Escape') ++window.escapes; });") +
        test.script + "</script></body></html>";
    ASSERT_TRUE(wt::LoadHtml(window.web_view(), page, "http://pane.test/"));
    gtk_widget_grab_focus(GTK_WIDGET(window.web_view()));
    ASSERT_TRUE(wt::WaitUntil([&] { return gtk_widget_has_focus(GTK_WIDGET(window.web_view())); }));
    wt::SendKey(window, GDK_KEY_Escape);
    // Esc reached the page exactly once in both cases before the closing is judged.
    ASSERT_TRUE(wt::WaitUntil([&] { return wt::RunScript(window.web_view(), "window.escapes") == "1"; }));
    const bool closed = wt::WaitUntil([&] { return !window.get_visible(); }, 5s);
    EXPECT_EQ(closed, test.closes);
  }
}

// Enter in either results box adds a CR LF and keeps focus there; in the single-line box it
// changes nothing and leaves the window open.
TEST_F(MainWindowTest, EnterBreaksTheLineInMultiLineBoxesOnly) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  ASSERT_TRUE(wt::ShowAndWait(window));
  for (MultiLineBox* box : {&window.编辑框3, &window.编辑框4}) {
    SCOPED_TRACE(box->get_name());
    Glib::RefPtr<Gtk::TextBuffer> buffer = box->view.get_buffer();
    buffer->set_text("ab");
    buffer->place_cursor(buffer->end());
    box->view.grab_focus();
    wt::SendKey(window, GDK_KEY_Return);
    // The line break is stored as CR LF, not a bare LF.
    EXPECT_TRUE(wt::WaitUntil([&] { return buffer->get_text() == "ab\r\n"; }));
    EXPECT_TRUE(box->view.is_focus());
  }
  window.编辑框1.set_text("ab");
  window.编辑框1.grab_focus();
  wt::SendKey(window, GDK_KEY_Return);
  ASSERT_TRUE(wt::WaitForQueuedInput());
  EXPECT_EQ(window.编辑框1.get_text(), "ab");
  EXPECT_TRUE(window.编辑框1.is_focus());
  EXPECT_TRUE(window.get_visible());
}

// One button event sent to the link's input window, in that window's coordinates.
struct ButtonEvent {
  GdkEventType type;
  double x, y;
  guint button;
};

TEST_F(MainWindowTest, LinkOpensTheMakersSiteOnEachReleaseOverIt) {
  struct LinkCase {
    const char* what;
    std::vector<ButtonEvent> events;
    int opened;
  };
  // The link is 128 × 40: (60, 30) is still over it, while x = 200 is past its right edge and y =
  // 41 is below it.
  const LinkCase cases[] = {
      {"press and release over it",
       {{GDK_BUTTON_PRESS, 10, 10, 1}, {GDK_BUTTON_RELEASE, 60, 30, 1}}, 1},
      {"twice",
       {{GDK_BUTTON_PRESS, 10, 10, 1}, {GDK_BUTTON_RELEASE, 10, 10, 1},
        {GDK_BUTTON_PRESS, 100, 20, 1}, {GDK_BUTTON_RELEASE, 100, 20, 1}}, 2},
      {"released elsewhere",
       {{GDK_BUTTON_PRESS, 10, 10, 1}, {GDK_BUTTON_RELEASE, 200, 10, 1}}, 0},
      {"released below it", {{GDK_BUTTON_PRESS, 10, 10, 1}, {GDK_BUTTON_RELEASE, 10, 41, 1}}, 0},
      {"released without a press over it", {{GDK_BUTTON_RELEASE, 10, 10, 1}}, 0},
      {"right button", {{GDK_BUTTON_PRESS, 10, 10, 3}, {GDK_BUTTON_RELEASE, 10, 10, 3}}, 0},
  };
  for (const LinkCase& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<std::string> opened;
    ProgramOptions recording = wt::QuietProgramOptions();
    // Addresses go to this recorder instead of being opened.
    recording.window.open_address = [&](const std::string& address) { opened.push_back(address); };
    Program program(recording);
    MainWindow& window = program.window();
    ASSERT_TRUE(wt::ShowAndWait(window));
    GdkWindow* link = wt::InputWindowOf(window.标签11);
    for (const ButtonEvent& event : test.events) {
      wt::SendButton(link, event.type, event.x, event.y, event.button);
    }
    ASSERT_TRUE(wt::WaitForQueuedInput());
    // The address is expected once for each counted release; a count of 0 gives an empty list.
    EXPECT_EQ(opened, std::vector<std::string>(test.opened, "http://www.velkor.example"));
  }
}

// The sample text includes a long nickname so that the narrow screenshot shows a wrapped line in
// 编辑框3.
TEST_F(MainWindowTest, SavesScreenshotsNarrowAndWide) {
  wt::HostedWindow hosted(options);
  MainWindow& window = hosted.window;
  ASSERT_TRUE(wt::ShowAndWait(window));
  window.编辑框3.view.get_buffer()->set_text("tb_甲店铺\r\nbuyer_b\r\n一个很长很长很长很长的旺旺昵称用来看换行");
  window.编辑框4.view.get_buffer()->set_text("tb_甲店铺 2208876543\r\nbuyer_b 1911223344\r\n");
  window.编辑框1.set_text("tb_甲店铺");
  window.编辑框2.set_text("2208876543");
  window.标签5.set_text("3");
  window.进度条1.set_fraction(2.0 / 3.0);
  // Gives the window time to paint the new contents before the first screenshot.
  wt::RunFor(300ms);
  wt::SaveScreenshot(window, std::string(MORVELLIN_SCREENSHOT_DIR) + "/window-narrow.png");

  window.SetOuterWidth(kWideWindowWidth);
  ASSERT_TRUE(wt::WaitForWidth(window, 965));
  ASSERT_TRUE(wt::LoadHtml(window.web_view(),
                           "<html><body style='font-family:sans-serif'>"
                           "<h3>账户登录</h3><p>账号 <input></p><p>密码 <input type=password></p>"
                           "<button>登录</button></body></html>",
                           "http://pane.test/"));
  // A lapsed login is said in a line over the bar, inside the window.
  GtkToolkit toolkit(window);
  toolkit.SetProgressText(Utf8ToGbk(kLoginLapsedMessage));
  wt::RunFor(500ms);
  int left = 0, top = 0;
  ASSERT_TRUE(window.进度条1.translate_coordinates(window, 0, 0, left, top));
  // In the wide window the bar keeps its narrow place and width, and its bottom stays inside the
  // window's height.
  EXPECT_EQ(left, 15);
  EXPECT_EQ(window.进度条1.get_allocated_width(), 521);
  EXPECT_LE(top + window.进度条1.get_allocated_height(), MainWindow::kHeight);
  wt::SaveScreenshot(window, std::string(MORVELLIN_SCREENSHOT_DIR) + "/window-wide.png");
}

}  // namespace
}  // namespace morvellin
