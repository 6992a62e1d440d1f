#include "ui/window/widgets.h"

#include <algorithm>

namespace morvellin {

void Caption::get_preferred_height_vfunc(int& minimum, int& natural) const {
  Gtk::Label::get_preferred_height_vfunc(minimum, natural);
  minimum = 0;  // the layout's size request gives the height
}

MultiLineBox::MultiLineBox() : buffer_(view.get_buffer()) {
  // No scroll bars on screen; the view still scrolls to follow the caret.
  set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
  set_shadow_type(Gtk::SHADOW_IN);
  view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view.set_left_margin(2);
  view.set_right_margin(2);
  view.set_accepts_tab(false);
  view.signal_key_press_event().connect(sigc::mem_fun(*this, &MultiLineBox::OnKeyPress),
                                        false);
  view.signal_query_tooltip().connect(sigc::mem_fun(*this, &MultiLineBox::OnQueryTooltip));
  // Both insert handlers run around the buffer's own, which does the
  // insert. Connected in C: gtkmm would copy each inserted text.
  GtkTextBuffer* buffer = buffer_->gobj();
  g_signal_connect(buffer, "insert-text",
                   G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter* at, gchar*, gint, gpointer box) {
                     static_cast<MultiLineBox*>(box)->BeforeInsert(Glib::wrap(at));
                   }),
                   this);
  g_signal_connect_after(buffer, "insert-text",
                         G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter* end, gchar*, gint,
                                        gpointer box) {
                           static_cast<MultiLineBox*>(box)->AfterInsert(Glib::wrap(end));
                         }),
                         this);
  g_signal_connect(buffer, "delete-range",
                   G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end,
                                  gpointer box) {
                     static_cast<MultiLineBox*>(box)->BeforeErase(Glib::wrap(start),
                                                                  Glib::wrap(end));
                   }),
                   this);
  add(view);
}

MultiLineBox::~MultiLineBox() {
  // The buffer may outlive the box in the hands of a caller.
  g_signal_handlers_disconnect_by_data(buffer_->gobj(), this);
}

const Glib::RefPtr<Gtk::TextTag>& MultiLineBox::RedTag() {
  if (!red_) {
    red_ = Gtk::TextTag::create();
    red_->property_foreground() = "#ff0000";
    buffer_->get_tag_table()->add(red_);
    view.set_has_tooltip(true);
  }
  return red_;
}

void MultiLineBox::InsertMarkedAtCaret(const std::string& utf8, const std::string& note) {
  const int start = buffer_->get_insert()->get_iter().get_offset();
  const Gtk::TextIter end =
      buffer_->insert_with_tag(buffer_->get_insert()->get_iter(), utf8, RedTag());
  AddMark(buffer_->get_iter_at_offset(start), end, note);
}

void MultiLineBox::SetText(const std::string& utf8) { ReplaceText(utf8, {}); }

void MultiLineBox::SetMarkedText(const std::string& utf8,
                                 const std::vector<MarkedStretch>& stretches) {
  ReplaceText(utf8, stretches);
  buffer_->place_cursor(buffer_->end());
}

void MultiLineBox::ReplaceText(const std::string& utf8,
                               const std::vector<MarkedStretch>& stretches) {
  // The view lets go of the buffer meanwhile: it would follow every change,
  // and it lays the new text out anyway once it has the buffer back. Its
  // place in the text is the text's start either way.
  view.set_buffer(Gtk::TextBuffer::create());
  ForgetMarks();
  buffer_->set_text(utf8);
  // The stretches' characters are counted on from the one before, so the
  // text is walked once.
  const char* text = utf8.data();
  size_t byte = 0;
  int offset = 0;
  for (const MarkedStretch& stretch : stretches) {
    if (stretch.begin < byte || stretch.begin >= stretch.end || stretch.end > utf8.size()) {
      continue;
    }
    offset += static_cast<int>(g_utf8_pointer_to_offset(text + byte, text + stretch.begin));
    const Gtk::TextIter start = buffer_->get_iter_at_offset(offset);
    offset += static_cast<int>(g_utf8_pointer_to_offset(text + stretch.begin, text + stretch.end));
    byte = stretch.end;
    const Gtk::TextIter end = buffer_->get_iter_at_offset(offset);
    buffer_->apply_tag(RedTag(), start, end);
    AddMark(start, end, stretch.note);
  }
  view.set_buffer(buffer_);
}

void MultiLineBox::AddMark(const Gtk::TextIter& start, const Gtk::TextIter& end,
                           const std::string& note) {
  if (start == end) return;
  Gtk::TextIter last_character = end;
  last_character.backward_char();
  MarkedLines mark{start.get_line(), last_character.get_line(), note};
  // Usually the mark goes after every other; otherwise those it overlaps
  // keep only their lines outside it.
  if (marks_.empty() || marks_.back().last < mark.first) {
    marks_.push_back(std::move(mark));
    return;
  }
  auto from = FirstMarkReaching(mark.first);
  auto to = std::partition_point(from, marks_.end(), [&mark](const MarkedLines& other) {
    return other.first <= mark.last;
  });
  std::vector<MarkedLines> pieces;
  if (from != to && from->first < mark.first) {
    pieces.push_back({from->first, mark.first - 1, from->note});
  }
  const bool tail = from != to && (to - 1)->last > mark.last;
  if (tail) pieces.push_back({mark.last + 1, (to - 1)->last, (to - 1)->note});
  pieces.insert(pieces.end() - (tail ? 1 : 0), std::move(mark));
  marks_.insert(marks_.erase(from, to), pieces.begin(), pieces.end());
}

std::vector<MultiLineBox::MarkedLines>::iterator MultiLineBox::FirstMarkReaching(int line) {
  return std::partition_point(marks_.begin(), marks_.end(),
                              [line](const MarkedLines& mark) { return mark.last < line; });
}

void MultiLineBox::BeforeInsert(const Gtk::TextIter& at) {
  insert_line_ = at.get_line();
  insert_line_offset_ = at.get_line_offset();
}

void MultiLineBox::AfterInsert(const Gtk::TextIter& end) {
  // The buffer counts the new lines: how a CR or an LF next to the insert
  // ends a line depends on its neighbours.
  const int added = end.get_line() - insert_line_;
  if (added <= 0) return;
  for (auto mark = FirstMarkReaching(insert_line_); mark != marks_.end(); ++mark) {
    // Text put in before a mark's first character pushes the mark down;
    // text put inside it makes it longer, as its red colour covers the
    // new text.
    if (mark->first > insert_line_ || (mark->first == insert_line_ && insert_line_offset_ == 0)) {
      mark->first += added;
    }
    mark->last += added;
  }
}

void MultiLineBox::BeforeErase(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  const int first = start.get_line();
  const int last = end.get_line();
  const int removed = last - first;
  const bool from_line_start = start.starts_line();
  const bool to_text_end = end.is_end();
  if (removed == 0 && !(from_line_start && to_text_end)) return;
  // Lines first to last become one; the lines after move up.
  auto moved = [&](int line) { return line <= first ? line : line <= last ? first : line - removed; };
  auto kept = FirstMarkReaching(first);
  for (auto mark = kept; mark != marks_.end(); ++mark) {
    // A mark whose whole text goes, line ends included, goes with it.
    const bool gone = (mark->first > first || (mark->first == first && from_line_start)) &&
                      (mark->last < last || to_text_end);
    if (gone) continue;
    MarkedLines& place = *kept++;
    if (&place != &*mark) place = std::move(*mark);
    place.first = moved(place.first);
    place.last = moved(place.last);
    // The rest of line `last` joins line `first`, which keeps its own note
    // when it has one.
    if (kept - 1 != marks_.begin() && (kept - 2)->last >= place.first) {
      place.first = (kept - 2)->last + 1;
      if (place.first > place.last) --kept;
    }
  }
  marks_.erase(kept, marks_.end());
}

std::string MultiLineBox::NoteAt(int x, int y) {
  if (!red_) return {};
  int buffer_x = 0;
  int buffer_y = 0;
  view.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, x, y, buffer_x, buffer_y);
  Gtk::TextIter at;
  // gtkmm drops the C call's answer to whether the point is over text.
  if (!gtk_text_view_get_iter_at_location(view.gobj(), at.gobj(), buffer_x, buffer_y)) return {};
  if (!at.has_tag(red_)) return {};
  const int line = at.get_line();
  auto mark = FirstMarkReaching(line);
  if (mark == marks_.end() || mark->first > line) return {};
  return mark->note;
}

void MultiLineBox::ForgetMarks() {
  if (red_) buffer_->get_tag_table()->remove(red_);
  red_.reset();
  marks_.clear();
  view.set_has_tooltip(false);
}

bool MultiLineBox::OnQueryTooltip(int x, int y, bool keyboard,
                                  const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  if (keyboard) return false;
  const std::string note = NoteAt(x, y);
  if (note.empty()) return false;
  tooltip->set_text(note);
  return true;
}

void MultiLineBox::ScrollToCaret() {
  view.scroll_to(view.get_buffer()->get_insert());
  // GTK measures new lines in idle time and a scroll made before that lands
  // short of the end; scroll again once it is done.
  if (scroll_pending_) return;
  scroll_pending_ = true;
  Glib::signal_idle().connect_once(sigc::mem_fun(*this, &MultiLineBox::ScrollToCaretLater),
                                   Glib::PRIORITY_LOW);
}

void MultiLineBox::ScrollToCaretLater() {
  scroll_pending_ = false;
  view.scroll_to(view.get_buffer()->get_insert());
}

bool MultiLineBox::OnKeyPress(GdkEventKey* event) {
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter &&
      event->keyval != GDK_KEY_ISO_Enter) {
    return false;
  }
  if (!view.get_editable()) return false;
  // An input method in the middle of a composition gets the key first, as
  // the view itself would do.
  if (view.im_context_filter_keypress(event)) return true;
  view.reset_im_context();
  Glib::RefPtr<Gtk::TextBuffer> buffer = view.get_buffer();
  buffer->begin_user_action();
  buffer->erase_selection(true, true);
  buffer->insert_interactive_at_cursor("\r\n", true);
  buffer->end_user_action();
  view.scroll_to(buffer->get_insert());
  return true;
}

LinkLabel::LinkLabel() {
  set_visible_window(true);
  add(label);
}

bool LinkLabel::on_button_press_event(GdkEventButton* event) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) pressed_ = true;
  return true;
}

bool LinkLabel::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY) return true;
  const bool over = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                    event->y < get_allocated_height();
  const bool pressed_here = pressed_;
  pressed_ = false;
  if (pressed_here && over && on_release) on_release();
  return true;
}

}  // namespace morvellin
