#include "ui/window/widgets.h"

namespace morvellin {

void Caption::get_preferred_height_vfunc(int& minimum, int& natural) const {
  Gtk::Label::get_preferred_height_vfunc(minimum, natural);
  minimum = 0;  // the layout's size request gives the height
}

MultiLineBox::MultiLineBox() {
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
  add(view);
}

void MultiLineBox::InsertMarkedAtCaret(const std::string& utf8, const std::string& note) {
  Glib::RefPtr<Gtk::TextBuffer> buffer = view.get_buffer();
  Glib::RefPtr<Gtk::TextTag> tag = buffer->create_tag();
  tag->property_foreground() = "#ff0000";
  marks_[tag.operator->()] = {tag, note};
  buffer->insert_with_tag(buffer->get_insert()->get_iter(), utf8, tag);
  view.set_has_tooltip(true);
}

std::string MultiLineBox::NoteAt(int x, int y) {
  int buffer_x = 0;
  int buffer_y = 0;
  view.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, x, y, buffer_x, buffer_y);
  Gtk::TextIter at;
  // gtkmm drops the C call's answer to whether the point is over text.
  if (!gtk_text_view_get_iter_at_location(view.gobj(), at.gobj(), buffer_x, buffer_y)) return {};
  for (const Glib::RefPtr<Gtk::TextTag>& tag : at.get_tags()) {
    auto mark = marks_.find(tag.operator->());
    if (mark != marks_.end()) return mark->second.second;
  }
  return {};
}

void MultiLineBox::ForgetMarks() {
  Glib::RefPtr<Gtk::TextTagTable> table = view.get_buffer()->get_tag_table();
  for (auto& [tag, mark] : marks_) table->remove(mark.first);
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
