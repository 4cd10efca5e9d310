// The drawing libraries as the drawing layer calls them, in two parts each loaded on its first
// use, not when the layer is: cairo when the process first draws what the layer's own pixel code
// does not (shapes, scaled pictures, PNG files) or makes a region, pango with the object system
// and the text shaping libraries under it when the process first draws or measures text. Fills,
// 3-D edges, blits and icons at their size are the layer's own, so a program that draws only
// those (the tray program showing its icon in the notification area, on a display or not)
// carries none of their pages, relocations or start-up work.
//
// Every file of the drawing layer takes cairo and pango from this header only: after the tables,
// each function name stands for its entry in its loaded table, so the code calls them as usual.
// A function the layer starts to use is added to its list; one that is missing fails the link.
#pragma once

// The layer's own TRUE and FALSE come first: glib keeps them and adds its own only when absent.
#include "win/types.h"

#include <pango/pangocairo.h>

// clang-format off
#define IKW_DRAWING_FUNCTIONS(X) \
    X(cairo_arc) \
    X(cairo_arc_negative) \
    X(cairo_clip) \
    X(cairo_close_path) \
    X(cairo_create) \
    X(cairo_destroy) \
    X(cairo_fill) \
    X(cairo_fill_preserve) \
    X(cairo_font_options_create) \
    X(cairo_font_options_destroy) \
    X(cairo_font_options_set_antialias) \
    X(cairo_font_options_set_hint_metrics) \
    X(cairo_font_options_set_hint_style) \
    X(cairo_get_source) \
    X(cairo_identity_matrix) \
    X(cairo_image_surface_create_for_data) \
    X(cairo_image_surface_create_from_png) \
    X(cairo_image_surface_get_data) \
    X(cairo_image_surface_get_height) \
    X(cairo_image_surface_get_stride) \
    X(cairo_image_surface_get_width) \
    X(cairo_line_to) \
    X(cairo_mask_surface) \
    X(cairo_matrix_init) \
    X(cairo_move_to) \
    X(cairo_new_path) \
    X(cairo_paint) \
    X(cairo_pattern_set_extend) \
    X(cairo_pattern_set_filter) \
    X(cairo_rectangle) \
    X(cairo_region_contains_point) \
    X(cairo_region_copy) \
    X(cairo_region_create) \
    X(cairo_region_create_rectangle) \
    X(cairo_region_destroy) \
    X(cairo_region_equal) \
    X(cairo_region_get_extents) \
    X(cairo_region_get_rectangle) \
    X(cairo_region_intersect) \
    X(cairo_region_intersect_rectangle) \
    X(cairo_region_num_rectangles) \
    X(cairo_region_subtract) \
    X(cairo_region_subtract_rectangle) \
    X(cairo_region_translate) \
    X(cairo_region_union) \
    X(cairo_region_union_rectangle) \
    X(cairo_region_xor) \
    X(cairo_restore) \
    X(cairo_save) \
    X(cairo_scale) \
    X(cairo_set_antialias) \
    X(cairo_set_fill_rule) \
    X(cairo_set_line_cap) \
    X(cairo_set_line_join) \
    X(cairo_set_line_width) \
    X(cairo_set_operator) \
    X(cairo_set_source_rgb) \
    X(cairo_set_source_surface) \
    X(cairo_stroke) \
    X(cairo_surface_destroy) \
    X(cairo_surface_flush) \
    X(cairo_surface_mark_dirty) \
    X(cairo_surface_status) \
    X(cairo_surface_write_to_png) \
    X(cairo_surface_write_to_png_stream) \
    X(cairo_transform) \
    X(cairo_translate)

#define IKW_TEXT_FUNCTIONS(X) \
    X(g_object_unref) \
    X(g_type_check_instance_cast) \
    X(pango_attr_list_insert) \
    X(pango_attr_list_new) \
    X(pango_attr_list_unref) \
    X(pango_attr_strikethrough_new) \
    X(pango_attr_underline_new) \
    X(pango_cairo_context_set_font_options) \
    X(pango_cairo_font_map_get_type) \
    X(pango_cairo_font_map_new) \
    X(pango_cairo_font_map_set_resolution) \
    X(pango_cairo_show_layout) \
    X(pango_cairo_update_context) \
    X(pango_context_set_matrix) \
    X(pango_font_description_free) \
    X(pango_font_description_new) \
    X(pango_font_description_set_absolute_size) \
    X(pango_font_description_set_family) \
    X(pango_font_description_set_style) \
    X(pango_font_description_set_weight) \
    X(pango_font_get_metrics) \
    X(pango_font_map_create_context) \
    X(pango_font_map_load_font) \
    X(pango_font_metrics_get_approximate_char_width) \
    X(pango_font_metrics_get_ascent) \
    X(pango_font_metrics_get_descent) \
    X(pango_font_metrics_unref) \
    X(pango_layout_get_baseline) \
    X(pango_layout_get_extents) \
    X(pango_layout_new) \
    X(pango_layout_set_attributes) \
    X(pango_layout_set_font_description) \
    X(pango_layout_set_text)
// clang-format on

namespace ikw::gdi {

// The entry points of cairo, each typed as its library declares it.
struct DrawingLibrary {
#define IKW_DRAWING_ENTRY(name) decltype(&::name) name{nullptr};
    IKW_DRAWING_FUNCTIONS(IKW_DRAWING_ENTRY)
#undef IKW_DRAWING_ENTRY
};

// The entry points of pango and the object system, which draw and measure text.
struct TextLibrary {
#define IKW_DRAWING_ENTRY(name) decltype(&::name) name{nullptr};
    IKW_TEXT_FUNCTIONS(IKW_DRAWING_ENTRY)
#undef IKW_DRAWING_ENTRY
};

// Each table, its libraries loaded on the first call (thread-safe). A library or entry point
// that cannot be found ends the process with a message naming it: the layer cannot draw
// without them, as it could not start without them when they were linked.
const DrawingLibrary& Drawing();
const TextLibrary& TextDrawing();

} // namespace ikw::gdi

// The loader itself names the entries as they are.
#ifndef IKW_DRAWING_LOADER
// clang-format off
#define cairo_arc (::ikw::gdi::Drawing().cairo_arc)
#define cairo_arc_negative (::ikw::gdi::Drawing().cairo_arc_negative)
#define cairo_clip (::ikw::gdi::Drawing().cairo_clip)
#define cairo_close_path (::ikw::gdi::Drawing().cairo_close_path)
#define cairo_create (::ikw::gdi::Drawing().cairo_create)
#define cairo_destroy (::ikw::gdi::Drawing().cairo_destroy)
#define cairo_fill (::ikw::gdi::Drawing().cairo_fill)
#define cairo_fill_preserve (::ikw::gdi::Drawing().cairo_fill_preserve)
#define cairo_font_options_create (::ikw::gdi::Drawing().cairo_font_options_create)
#define cairo_font_options_destroy (::ikw::gdi::Drawing().cairo_font_options_destroy)
#define cairo_font_options_set_antialias (::ikw::gdi::Drawing().cairo_font_options_set_antialias)
#define cairo_font_options_set_hint_metrics (::ikw::gdi::Drawing().cairo_font_options_set_hint_metrics)
#define cairo_font_options_set_hint_style (::ikw::gdi::Drawing().cairo_font_options_set_hint_style)
#define cairo_get_source (::ikw::gdi::Drawing().cairo_get_source)
#define cairo_identity_matrix (::ikw::gdi::Drawing().cairo_identity_matrix)
#define cairo_image_surface_create_for_data (::ikw::gdi::Drawing().cairo_image_surface_create_for_data)
#define cairo_image_surface_create_from_png (::ikw::gdi::Drawing().cairo_image_surface_create_from_png)
#define cairo_image_surface_get_data (::ikw::gdi::Drawing().cairo_image_surface_get_data)
#define cairo_image_surface_get_height (::ikw::gdi::Drawing().cairo_image_surface_get_height)
#define cairo_image_surface_get_stride (::ikw::gdi::Drawing().cairo_image_surface_get_stride)
#define cairo_image_surface_get_width (::ikw::gdi::Drawing().cairo_image_surface_get_width)
#define cairo_line_to (::ikw::gdi::Drawing().cairo_line_to)
#define cairo_mask_surface (::ikw::gdi::Drawing().cairo_mask_surface)
#define cairo_matrix_init (::ikw::gdi::Drawing().cairo_matrix_init)
#define cairo_move_to (::ikw::gdi::Drawing().cairo_move_to)
#define cairo_new_path (::ikw::gdi::Drawing().cairo_new_path)
#define cairo_paint (::ikw::gdi::Drawing().cairo_paint)
#define cairo_pattern_set_extend (::ikw::gdi::Drawing().cairo_pattern_set_extend)
#define cairo_pattern_set_filter (::ikw::gdi::Drawing().cairo_pattern_set_filter)
#define cairo_rectangle (::ikw::gdi::Drawing().cairo_rectangle)
#define cairo_region_contains_point (::ikw::gdi::Drawing().cairo_region_contains_point)
#define cairo_region_copy (::ikw::gdi::Drawing().cairo_region_copy)
#define cairo_region_create (::ikw::gdi::Drawing().cairo_region_create)
#define cairo_region_create_rectangle (::ikw::gdi::Drawing().cairo_region_create_rectangle)
#define cairo_region_destroy (::ikw::gdi::Drawing().cairo_region_destroy)
#define cairo_region_equal (::ikw::gdi::Drawing().cairo_region_equal)
#define cairo_region_get_extents (::ikw::gdi::Drawing().cairo_region_get_extents)
#define cairo_region_get_rectangle (::ikw::gdi::Drawing().cairo_region_get_rectangle)
#define cairo_region_intersect (::ikw::gdi::Drawing().cairo_region_intersect)
#define cairo_region_intersect_rectangle (::ikw::gdi::Drawing().cairo_region_intersect_rectangle)
#define cairo_region_num_rectangles (::ikw::gdi::Drawing().cairo_region_num_rectangles)
#define cairo_region_subtract (::ikw::gdi::Drawing().cairo_region_subtract)
#define cairo_region_subtract_rectangle (::ikw::gdi::Drawing().cairo_region_subtract_rectangle)
#define cairo_region_translate (::ikw::gdi::Drawing().cairo_region_translate)
#define cairo_region_union (::ikw::gdi::Drawing().cairo_region_union)
#define cairo_region_union_rectangle (::ikw::gdi::Drawing().cairo_region_union_rectangle)
#define cairo_region_xor (::ikw::gdi::Drawing().cairo_region_xor)
#define cairo_restore (::ikw::gdi::Drawing().cairo_restore)
#define cairo_save (::ikw::gdi::Drawing().cairo_save)
#define cairo_scale (::ikw::gdi::Drawing().cairo_scale)
#define cairo_set_antialias (::ikw::gdi::Drawing().cairo_set_antialias)
#define cairo_set_fill_rule (::ikw::gdi::Drawing().cairo_set_fill_rule)
#define cairo_set_line_cap (::ikw::gdi::Drawing().cairo_set_line_cap)
#define cairo_set_line_join (::ikw::gdi::Drawing().cairo_set_line_join)
#define cairo_set_line_width (::ikw::gdi::Drawing().cairo_set_line_width)
#define cairo_set_operator (::ikw::gdi::Drawing().cairo_set_operator)
#define cairo_set_source_rgb (::ikw::gdi::Drawing().cairo_set_source_rgb)
#define cairo_set_source_surface (::ikw::gdi::Drawing().cairo_set_source_surface)
#define cairo_stroke (::ikw::gdi::Drawing().cairo_stroke)
#define cairo_surface_destroy (::ikw::gdi::Drawing().cairo_surface_destroy)
#define cairo_surface_flush (::ikw::gdi::Drawing().cairo_surface_flush)
#define cairo_surface_mark_dirty (::ikw::gdi::Drawing().cairo_surface_mark_dirty)
#define cairo_surface_status (::ikw::gdi::Drawing().cairo_surface_status)
#define cairo_surface_write_to_png (::ikw::gdi::Drawing().cairo_surface_write_to_png)
#define cairo_surface_write_to_png_stream (::ikw::gdi::Drawing().cairo_surface_write_to_png_stream)
#define cairo_transform (::ikw::gdi::Drawing().cairo_transform)
#define cairo_translate (::ikw::gdi::Drawing().cairo_translate)
#define g_object_unref (::ikw::gdi::TextDrawing().g_object_unref)
#define g_type_check_instance_cast (::ikw::gdi::TextDrawing().g_type_check_instance_cast)
#define pango_attr_list_insert (::ikw::gdi::TextDrawing().pango_attr_list_insert)
#define pango_attr_list_new (::ikw::gdi::TextDrawing().pango_attr_list_new)
#define pango_attr_list_unref (::ikw::gdi::TextDrawing().pango_attr_list_unref)
#define pango_attr_strikethrough_new (::ikw::gdi::TextDrawing().pango_attr_strikethrough_new)
#define pango_attr_underline_new (::ikw::gdi::TextDrawing().pango_attr_underline_new)
#define pango_cairo_context_set_font_options (::ikw::gdi::TextDrawing().pango_cairo_context_set_font_options)
#define pango_cairo_font_map_get_type (::ikw::gdi::TextDrawing().pango_cairo_font_map_get_type)
#define pango_cairo_font_map_new (::ikw::gdi::TextDrawing().pango_cairo_font_map_new)
#define pango_cairo_font_map_set_resolution (::ikw::gdi::TextDrawing().pango_cairo_font_map_set_resolution)
#define pango_cairo_show_layout (::ikw::gdi::TextDrawing().pango_cairo_show_layout)
#define pango_cairo_update_context (::ikw::gdi::TextDrawing().pango_cairo_update_context)
#define pango_context_set_matrix (::ikw::gdi::TextDrawing().pango_context_set_matrix)
#define pango_font_description_free (::ikw::gdi::TextDrawing().pango_font_description_free)
#define pango_font_description_new (::ikw::gdi::TextDrawing().pango_font_description_new)
#define pango_font_description_set_absolute_size (::ikw::gdi::TextDrawing().pango_font_description_set_absolute_size)
#define pango_font_description_set_family (::ikw::gdi::TextDrawing().pango_font_description_set_family)
#define pango_font_description_set_style (::ikw::gdi::TextDrawing().pango_font_description_set_style)
#define pango_font_description_set_weight (::ikw::gdi::TextDrawing().pango_font_description_set_weight)
#define pango_font_get_metrics (::ikw::gdi::TextDrawing().pango_font_get_metrics)
#define pango_font_map_create_context (::ikw::gdi::TextDrawing().pango_font_map_create_context)
#define pango_font_map_load_font (::ikw::gdi::TextDrawing().pango_font_map_load_font)
#define pango_font_metrics_get_approximate_char_width (::ikw::gdi::TextDrawing().pango_font_metrics_get_approximate_char_width)
#define pango_font_metrics_get_ascent (::ikw::gdi::TextDrawing().pango_font_metrics_get_ascent)
#define pango_font_metrics_get_descent (::ikw::gdi::TextDrawing().pango_font_metrics_get_descent)
#define pango_font_metrics_unref (::ikw::gdi::TextDrawing().pango_font_metrics_unref)
#define pango_layout_get_baseline (::ikw::gdi::TextDrawing().pango_layout_get_baseline)
#define pango_layout_get_extents (::ikw::gdi::TextDrawing().pango_layout_get_extents)
#define pango_layout_new (::ikw::gdi::TextDrawing().pango_layout_new)
#define pango_layout_set_attributes (::ikw::gdi::TextDrawing().pango_layout_set_attributes)
#define pango_layout_set_font_description (::ikw::gdi::TextDrawing().pango_layout_set_font_description)
#define pango_layout_set_text (::ikw::gdi::TextDrawing().pango_layout_set_text)
// clang-format on
#endif
