#include <libayatana-appindicator/app-indicator.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>

#include "shell_gtk/gtk_platform.h"

namespace vesperly {
namespace {

struct ItemData {
  std::string id;
  std::function<void(const std::string&)> handler;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (item->handler) item->handler(item->id);
}

void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

AppIndicator* indicator_of(void* p) { return static_cast<AppIndicator*>(p); }

}  // namespace

GtkTray::GtkTray(const TrayIconOptions& options, GtkPlatformHandlers handlers)
    : id_(options.id), handlers_(std::move(handlers)), tooltip_(options.tooltip) {
  // The indicator names its icon by file name inside a folder of its own.
  gchar* dir = g_dir_make_tmp("vesperly-tray-XXXXXX", nullptr);
  icon_dir_ = dir ? dir : g_get_tmp_dir();
  owns_icon_dir_ = dir != nullptr;
  g_free(dir);
  AppIndicator* indicator = app_indicator_new_with_path(
      id_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  indicator_ = indicator;
  app_indicator_set_title(indicator, tooltip_.c_str());
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  if (options.image) (void)set_image(*options.image);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

GtkTray::~GtkTray() {
  remove_icon_folder();
  if (menu_ != nullptr) g_object_unref(menu_);
  if (indicator_ != nullptr) g_object_unref(indicator_of(indicator_));
}

Status GtkTray::set_tooltip(const std::string& text) {
  tooltip_ = text;
  app_indicator_set_title(indicator_of(indicator_), text.c_str());
  return Ok();
}

Status GtkTray::set_menu(const std::vector<TrayMenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  std::vector<GtkWidget*> items;
  for (const TrayMenuEntry& entry : entries) {
    GtkWidget* item = entry.separator ? gtk_separator_menu_item_new()
                                      : gtk_menu_item_new_with_label(entry.text.c_str());
    if (!entry.separator) {
      gtk_widget_set_sensitive(item, entry.enabled);
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                            new ItemData{entry.id, handlers_.on_tray_menu}, free_item,
                            static_cast<GConnectFlags>(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    items.push_back(item);
  }
  gtk_widget_show_all(menu);
  g_object_ref_sink(menu);
  app_indicator_set_menu(indicator_of(indicator_), GTK_MENU(menu));
  if (menu_ != nullptr) g_object_unref(menu_);
  menu_ = menu;
  items_ = std::move(items);
  entries_ = entries;
  return Ok();
}

Status GtkTray::set_image(const TrayImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return Error{"tray image: wrong size"};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               image.width, image.height, image.width * 4,
                                               nullptr, nullptr);
  // A new name each time, so the tray host loads the new picture instead of a cached one.
  const std::string name = "vesperly-tray-" + std::to_string(++icon_serial_);
  const std::string path = icon_dir_ + "/" + name + ".png";
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return Error{"tray image: " + why};
  }
  app_indicator_set_icon_full(indicator_of(indicator_), name.c_str(), tooltip_.c_str());
  const std::string previous =
      icon_dir_ + "/vesperly-tray-" + std::to_string(icon_serial_ - 1) + ".png";
  std::remove(previous.c_str());
  image_ = image;
  return Ok();
}

void GtkTray::remove_icon_folder() {
  if (!owns_icon_dir_) return;
  owns_icon_dir_ = false;
  std::error_code ec;
  std::filesystem::remove_all(icon_dir_, ec);
  if (ec) std::fprintf(stderr, "[tray] cannot remove %s: %s\n", icon_dir_.c_str(), ec.message().c_str());
}

bool GtkTray::activate(const std::string& id) {
  for (size_t i = 0; i < entries_.size() && i < items_.size(); ++i) {
    if (!entries_[i].separator && entries_[i].id == id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(items_[i]));
      return true;
    }
  }
  return false;
}

}  // namespace vesperly
