#!/usr/bin/env python3
"""Writes the calls into the system libraries the program loads on first use.

The program links FFmpeg, libheif, libavif, libcurl, SDL, GTK, cairo, Xlib and XInput, HarfBuzz and
FriBidi, the codecs (libjpeg, libtiff, giflib, libwebp), libepoxy, Fontconfig, FreeType, Little
CMS, libsodium, liblzma and libstb at no point: each function of theirs it calls is defined in
src/common/system_libraries/*_calls.cpp with the library's own prototype, and looks its real
function up in the library on its first call (libepoxy's GL and EGL entry points, which are
function pointers, as pointers to stand-ins that call through the library's own). This script
writes those files from the prototypes the installed headers declare (gcc -aux-info), for the
functions named in the lists below; add a name there and run it again when the code calls
another function of these libraries. Variadic functions cannot be passed on generically and
are written by hand (curl_variadic_calls.cpp, tiff_variadic_calls.cpp), as are OpenH264's, whose header declares them
differently in C and C++ (openh264_calls.cpp).

Usage: system_library_calls.py [SOURCE_ROOT]
"""

import os
import re
import subprocess
import sys
import tempfile

GROUPS = {
    "ffmpeg_calls.cpp": {
        "packages": ["libavformat", "libavcodec", "libavutil", "libswresample"],
        "headers": ["libavformat/avformat.h", "libavcodec/avcodec.h", "libavutil/avutil.h",
                    "libavutil/channel_layout.h", "libavutil/dict.h", "libavutil/error.h",
                    "libavutil/frame.h", "libavutil/log.h", "libavutil/mathematics.h",
                    "libavutil/mem.h", "libswresample/swresample.h"],
        "wrap_c": True,
        "libraries": {
            "Avformat": ["av_find_best_stream", "av_find_input_format", "av_interleaved_write_frame",
                         "av_read_frame", "av_write_frame", "av_write_trailer", "avformat_alloc_context",
                         "avformat_alloc_output_context2", "avformat_close_input",
                         "avformat_find_stream_info", "avformat_free_context",
                         "avformat_index_get_entries_count", "avformat_index_get_entry",
                         "avformat_new_stream", "avformat_open_input", "avformat_write_header",
                         "avio_alloc_context", "avio_context_free", "avio_flush"],
            "Avcodec": ["av_new_packet", "av_packet_alloc", "av_packet_free", "av_packet_rescale_ts",
                        "av_packet_unref", "avcodec_alloc_context3", "avcodec_find_decoder",
                        "avcodec_find_encoder", "avcodec_find_encoder_by_name", "avcodec_flush_buffers", "avcodec_free_context",
                        "avcodec_get_name", "avcodec_open2", "avcodec_parameters_copy",
                        "avcodec_parameters_from_context", "avcodec_parameters_to_context",
                        "avcodec_receive_frame", "avcodec_receive_packet", "avcodec_send_frame",
                        "avcodec_send_packet"],
            "Avutil": ["av_channel_layout_copy", "av_channel_layout_default", "av_dict_free", "av_dict_set",
                       "av_dict_set_int", "av_frame_alloc", "av_frame_free", "av_frame_get_buffer",
                       "av_frame_make_writable", "av_frame_unref", "av_free", "av_freep",
                       "av_log_set_level", "av_malloc", "av_mallocz", "av_rescale_q", "av_strdup",
                       "av_strerror"],
            "Swresample": ["swr_alloc_set_opts2", "swr_convert", "swr_free", "swr_init"],
        },
    },
    "heif_calls.cpp": {
        "packages": ["libheif", "libavif"],
        "headers": ["libheif/heif.h", "avif/avif.h"],
        "wrap_c": False,
        "libraries": {
            "Heif": ["heif_context_alloc", "heif_context_encode_image", "heif_context_free",
                     "heif_context_get_encoder_for_format", "heif_context_get_number_of_top_level_images",
                     "heif_context_get_primary_image_handle", "heif_context_read_from_memory_without_copy",
                     "heif_context_set_maximum_image_size_limit", "heif_context_write", "heif_decode_image",
                     "heif_encoder_release", "heif_encoder_set_lossy_quality", "heif_image_add_plane",
                     "heif_image_create", "heif_image_get_height", "heif_image_get_plane",
                     "heif_image_get_plane_readonly", "heif_image_get_width",
                     "heif_image_handle_get_color_profile_type", "heif_image_handle_get_height",
                     "heif_image_handle_get_luma_bits_per_pixel", "heif_image_handle_get_nclx_color_profile",
                     "heif_image_handle_get_raw_color_profile", "heif_image_handle_get_raw_color_profile_size",
                     "heif_image_handle_get_width", "heif_image_handle_release", "heif_image_release",
                     "heif_nclx_color_profile_free"],
            "Avif": ["avifDecoderCreate", "avifDecoderDestroy", "avifDecoderNextImage", "avifDecoderParse",
                     "avifDecoderReadMemory", "avifDecoderSetIOMemory", "avifEncoderCreate",
                     "avifEncoderDestroy", "avifEncoderWrite", "avifImageCreate", "avifImageCreateEmpty",
                     "avifImageDestroy", "avifImageRGBToYUV", "avifImageYUVToRGB", "avifRGBImageSetDefaults",
                     "avifRWDataFree", "avifResultToString"],
        },
    },
    "curl_calls.cpp": {
        "packages": ["libcurl"],
        "headers": ["curl/curl.h"],
        "wrap_c": False,
        "libraries": {"Curl": ["curl_easy_cleanup", "curl_easy_init", "curl_easy_perform",
                               "curl_global_init"]},
    },
    "sdl_calls.cpp": {
        "packages": ["sdl2"],
        "headers": ["SDL.h", "SDL_syswm.h"],
        "wrap_c": False,
        "libraries": {"Sdl": [
            "SDL_AddEventWatch", "SDL_CaptureMouse", "SDL_CloseAudioDevice",
            "SDL_CreateColorCursor", "SDL_CreateRGBSurfaceWithFormat", "SDL_CreateSystemCursor",
            "SDL_CreateWindow", "SDL_DelEventWatch", "SDL_DestroyWindow", "SDL_EventState",
            "SDL_FlashWindow", "SDL_FlushEvents", "SDL_FreeCursor", "SDL_FreeSurface",
            "SDL_GL_CreateContext", "SDL_GL_DeleteContext", "SDL_GL_GetCurrentContext",
            "SDL_GL_GetCurrentWindow", "SDL_GL_GetDrawableSize", "SDL_GL_GetProcAddress", "SDL_GL_MakeCurrent",
            "SDL_GL_SetAttribute", "SDL_GL_SetSwapInterval", "SDL_GL_SwapWindow",
            "SDL_GameControllerGetAxis", "SDL_GameControllerGetButton", "SDL_GameControllerOpen",
            "SDL_GetClipboardText", "SDL_GetCurrentVideoDriver", "SDL_GetCursor",
            "SDL_GetDisplayBounds", "SDL_GetDisplayName", "SDL_GetDisplayUsableBounds",
            "SDL_GetError", "SDL_GetGlobalMouseState", "SDL_GetKeyboardFocus", "SDL_GetModState",
            "SDL_GetMouseFocus", "SDL_GetMouseState", "SDL_GetNumVideoDisplays",
            "SDL_GetPerformanceCounter", "SDL_GetPerformanceFrequency", "SDL_GetWindowBordersSize",
            "SDL_GetWindowDisplayIndex", "SDL_GetWindowFlags", "SDL_GetWindowFromID",
            "SDL_GetWindowID", "SDL_GetWindowPosition", "SDL_GetWindowSize", "SDL_GetWindowTitle",
            "SDL_GetWindowWMInfo", "SDL_InitSubSystem", "SDL_MaximizeWindow",
            "SDL_OpenAudioDevice", "SDL_PauseAudioDevice", "SDL_PeepEvents", "SDL_PollEvent", "SDL_PumpEvents", "SDL_PushEvent",
            "SDL_QuitSubSystem", "SDL_RaiseWindow", "SDL_RegisterEvents", "SDL_RestoreWindow",
            "SDL_SetClipboardText", "SDL_SetCursor", "SDL_SetHint", "SDL_SetWindowFullscreen",
            "SDL_SetWindowMaximumSize", "SDL_SetWindowMinimumSize", "SDL_SetWindowPosition",
            "SDL_SetWindowSize", "SDL_SetWindowTitle", "SDL_ShowCursor", "SDL_ShowMessageBox",
            "SDL_ShowSimpleMessageBox", "SDL_ShowWindow", "SDL_WaitEvent", "SDL_WaitEventTimeout",
            "SDL_WarpMouseInWindow", "SDL_WasInit", "SDL_free"]},
    },
    "gtk_calls.cpp": {
        "packages": ["gtk+-3.0"],
        "headers": ["gtk/gtk.h"],
        "wrap_c": False,
        # GTK with what it brings (GDK, GdkPixbuf, GObject, GLib): each is found among the
        # libraries GTK's own loading maps.
        "libraries": {"Gtk": [
            "gtk_clipboard_clear", "gtk_clipboard_get", "gtk_clipboard_request_contents",
            "gtk_clipboard_request_targets", "gtk_clipboard_set_with_data",
            "gtk_disable_setlocale", "gtk_file_chooser_add_filter",
            "gtk_file_chooser_get_filenames", "gtk_file_chooser_get_type",
            "gtk_file_chooser_native_new", "gtk_file_chooser_set_current_folder",
            "gtk_file_chooser_set_current_name", "gtk_file_chooser_set_do_overwrite_confirmation",
            "gtk_file_chooser_set_select_multiple", "gtk_file_filter_add_pattern",
            "gtk_file_filter_new", "gtk_file_filter_set_name", "gtk_init_check",
            "gtk_native_dialog_destroy", "gtk_native_dialog_get_type", "gtk_native_dialog_hide",
            "gtk_native_dialog_set_modal", "gtk_native_dialog_show", "gtk_selection_data_get_data",
            "gtk_selection_data_get_length", "gtk_selection_data_get_target",
            "gtk_selection_data_set", "gtk_selection_data_set_pixbuf",
            "gtk_selection_data_set_text", "gtk_target_list_add",
            "gtk_target_list_add_image_targets", "gtk_target_list_add_text_targets",
            "gtk_target_list_new", "gtk_target_list_unref", "gtk_target_table_free",
            "gtk_target_table_new_from_list", "gtk_targets_include_image",
            "gtk_widget_get_realized", "gtk_widget_get_toplevel", "gtk_widget_get_type",
            "gtk_widget_realize", "gtk_window_get_focus", "gtk_window_get_type",
            "gtk_window_list_toplevels", "gdk_atom_intern_static_string", "gdk_atom_name",
            "gdk_pixbuf_get_bits_per_sample", "gdk_pixbuf_get_height", "gdk_pixbuf_get_n_channels",
            "gdk_pixbuf_get_pixels", "gdk_pixbuf_get_rowstride", "gdk_pixbuf_get_width",
            "gdk_pixbuf_loader_close", "gdk_pixbuf_loader_get_pixbuf",
            "gdk_pixbuf_loader_new_with_mime_type", "gdk_pixbuf_loader_set_size",
            "gdk_pixbuf_loader_write", "gdk_pixbuf_new", "gdk_pixbuf_read_pixels",
            "g_object_unref", "g_signal_connect_data", "g_signal_handler_disconnect",
            "g_signal_handlers_disconnect_matched", "g_type_check_instance_cast", "g_free",
            "g_list_free", "g_main_context_iteration", "g_slist_free"]},
    },
    "cairo_calls.cpp": {
        "packages": ["cairo", "cairo-ft"],
        "headers": ["cairo.h", "cairo-ft.h"],
        "wrap_c": False,
        "libraries": {"Cairo": [
            "cairo_clip", "cairo_close_path", "cairo_create", "cairo_curve_to", "cairo_destroy",
            "cairo_fill", "cairo_font_face_destroy", "cairo_font_face_set_user_data",
            "cairo_font_options_create", "cairo_font_options_destroy",
            "cairo_font_options_set_antialias", "cairo_font_options_set_hint_metrics",
            "cairo_font_options_set_hint_style", "cairo_ft_font_face_create_for_ft_face",
            "cairo_get_matrix", "cairo_get_target", "cairo_identity_matrix",
            "cairo_image_surface_create", "cairo_image_surface_create_for_data",
            "cairo_image_surface_get_data", "cairo_image_surface_get_height",
            "cairo_image_surface_get_stride", "cairo_image_surface_get_width", "cairo_line_to",
            "cairo_mask_surface", "cairo_matrix_init", "cairo_matrix_invert", "cairo_move_to",
            "cairo_new_path", "cairo_paint", "cairo_paint_with_alpha",
            "cairo_pattern_add_color_stop_rgba", "cairo_pattern_create_for_surface",
            "cairo_pattern_create_linear", "cairo_pattern_create_radial", "cairo_pattern_destroy",
            "cairo_pattern_set_extend", "cairo_pattern_set_filter", "cairo_pattern_set_matrix",
            "cairo_pattern_status", "cairo_pop_group", "cairo_pop_group_to_source",
            "cairo_push_group", "cairo_rectangle", "cairo_restore", "cairo_save", "cairo_scale",
            "cairo_set_dash", "cairo_set_fill_rule", "cairo_set_font_face",
            "cairo_set_font_options", "cairo_set_font_size", "cairo_set_line_cap",
            "cairo_set_line_join", "cairo_set_line_width", "cairo_set_matrix",
            "cairo_set_miter_limit", "cairo_set_operator", "cairo_set_source",
            "cairo_set_source_rgb", "cairo_set_source_rgba", "cairo_set_source_surface",
            "cairo_show_glyphs", "cairo_stroke", "cairo_surface_destroy", "cairo_surface_flush",
            "cairo_surface_get_type", "cairo_surface_mark_dirty", "cairo_surface_status",
            "cairo_transform", "cairo_translate"]},
    },
    "x11_calls.cpp": {
        "packages": ["x11", "xi"],
        "headers": ["X11/Xlib.h", "X11/Xutil.h", "X11/extensions/XInput2.h"],
        "wrap_c": False,
        "libraries": {
            "X11": [
                "XChangeProperty", "XClearWindow", "XCloseDisplay", "XConvertSelection",
                "XCreateFontCursor", "XCreateSimpleWindow", "XCreateWindow", "XDefineCursor",
                "XDeleteProperty", "XDestroyWindow", "XFlush", "XFree", "XFreeCursor",
                "XFreeEventData", "XGetEventData", "XGetImage", "XGetWMName",
                "XGetWindowAttributes", "XGetWindowProperty", "XInternAtom", "XMapRaised",
                "XMapWindow", "XMoveWindow", "XNextEvent", "XOpenDisplay", "XPending",
                "XQueryExtension", "XQueryTree", "XResizeWindow", "XSendEvent", "XSetErrorHandler",
                "XSetIOErrorHandler", "XSetSelectionOwner", "XSetWindowBackground", "XSync",
                "XTranslateCoordinates", "XUndefineCursor", "XWarpPointer"],
            "Xi": ["XIFreeDeviceInfo", "XIQueryDevice", "XIQueryVersion", "XISelectEvents"],
        },
    },
    "text_calls.cpp": {
        "packages": ["harfbuzz", "harfbuzz-subset", "fribidi"],
        "headers": ["hb.h", "hb-subset.h", "fribidi.h"],
        "wrap_c": False,
        "libraries": {
            "Harfbuzz": [
                "hb_blob_create", "hb_blob_destroy", "hb_blob_get_data", "hb_buffer_add_utf8",
                "hb_buffer_clear_contents", "hb_buffer_create", "hb_buffer_destroy",
                "hb_buffer_get_glyph_infos", "hb_buffer_get_glyph_positions",
                "hb_buffer_get_length", "hb_buffer_guess_segment_properties",
                "hb_buffer_set_direction", "hb_buffer_set_language", "hb_buffer_set_script", "hb_face_create",
                "hb_face_destroy", "hb_face_get_glyph_count", "hb_face_get_upem",
                "hb_face_reference_blob", "hb_feature_from_string", "hb_font_create",
                "hb_font_destroy", "hb_font_get_scale", "hb_font_set_scale", "hb_language_from_string", "hb_set_add",
                "hb_shape", "hb_unicode_funcs_get_default", "hb_unicode_general_category", "hb_unicode_script"],
            "HarfbuzzSubset": [
                "hb_subset_input_create_or_fail", "hb_subset_input_destroy",
                "hb_subset_input_glyph_set", "hb_subset_input_set_flags", "hb_subset_or_fail"],
            "Fribidi": [
                "fribidi_get_bidi_types", "fribidi_get_bracket_types",
                "fribidi_get_par_embedding_levels_ex", "fribidi_reorder_line"],
        },
    },
    # libepoxy's GL and EGL entry points are variables (pointers its first call through
    # rewrites): each one the program calls is defined here as a pointer to a stand-in that
    # calls through libepoxy's own.
    "epoxy_calls.cpp": {
        "packages": ["epoxy"],
        "headers": ["epoxy/gl.h", "epoxy/egl.h"],
        "wrap_c": False,
        "libraries": {"Epoxy": ["epoxy_gl_version", "epoxy_has_egl_extension", "epoxy_has_gl_extension",
                                "epoxy_is_desktop_gl"]},
        "variables": {"Epoxy": [
            "epoxy_glActiveTexture", "epoxy_glAttachShader", "epoxy_glBindBuffer",
            "epoxy_glBindBufferRange", "epoxy_glBindFramebuffer", "epoxy_glBindSampler",
            "epoxy_glBindTexture", "epoxy_glBindTextureUnit", "epoxy_glBindVertexArray",
            "epoxy_glBlendEquation", "epoxy_glBlendEquationSeparatei", "epoxy_glBlendFuncSeparate",
            "epoxy_glBlendFuncSeparatei", "epoxy_glBlitNamedFramebuffer", "epoxy_glBufferData",
            "epoxy_glClearNamedFramebufferfv", "epoxy_glClearTexImage", "epoxy_glClearTexSubImage",
            "epoxy_glClientWaitSync", "epoxy_glClipControl", "epoxy_glColorMaski",
            "epoxy_glCompileShader", "epoxy_glCopyImageSubData", "epoxy_glCreateBuffers",
            "epoxy_glCreateFramebuffers", "epoxy_glCreateProgram", "epoxy_glCreateSamplers",
            "epoxy_glCreateShader", "epoxy_glCreateTextures", "epoxy_glCreateVertexArrays",
            "epoxy_glDebugMessageCallback", "epoxy_glDeleteBuffers", "epoxy_glDeleteFramebuffers",
            "epoxy_glDeleteProgram", "epoxy_glDeleteSamplers", "epoxy_glDeleteShader",
            "epoxy_glDeleteSync", "epoxy_glDeleteTextures", "epoxy_glDeleteVertexArrays",
            "epoxy_glDepthRangeIndexed", "epoxy_glDetachShader", "epoxy_glDisable",
            "epoxy_glDisablei", "epoxy_glDrawArraysInstancedBaseInstance",
            "epoxy_glDrawElementsBaseVertex",
            "epoxy_glDrawElementsInstancedBaseVertexBaseInstance", "epoxy_glEnable",
            "epoxy_glEnableVertexArrayAttrib", "epoxy_glEnableVertexAttribArray",
            "epoxy_glEnablei", "epoxy_glFenceSync", "epoxy_glFinish", "epoxy_glFlush",
            "epoxy_glGenBuffers", "epoxy_glGenTextures", "epoxy_glGenVertexArrays",
            "epoxy_glGetError", "epoxy_glGetGraphicsResetStatus", "epoxy_glGetIntegerv", "epoxy_glGetString",
            "epoxy_glGetNamedFramebufferAttachmentParameteriv", "epoxy_glGetProgramInfoLog",
            "epoxy_glGetProgramiv", "epoxy_glGetShaderInfoLog", "epoxy_glGetShaderiv",
            "epoxy_glGetTextureParameteriv", "epoxy_glGetTextureSubImage",
            "epoxy_glGetUniformLocation", "epoxy_glIsBuffer", "epoxy_glIsEnabled",
            "epoxy_glIsTexture", "epoxy_glLinkProgram", "epoxy_glMapNamedBufferRange",
            "epoxy_glNamedBufferStorage", "epoxy_glNamedBufferSubData",
            "epoxy_glNamedFramebufferTexture", "epoxy_glObjectLabel", "epoxy_glPixelStorei",
            "epoxy_glProgramUniform4fv", "epoxy_glSamplerParameterf", "epoxy_glSamplerParameteri",
            "epoxy_glScissor", "epoxy_glShaderSource", "epoxy_glTexImage2D",
            "epoxy_glTexParameteri", "epoxy_glTexParameteriv", "epoxy_glTexSubImage2D",
            "epoxy_glTextureBuffer", "epoxy_glTextureParameteri", "epoxy_glTextureStorage2D",
            "epoxy_glTextureStorage3D", "epoxy_glTextureSubImage2D", "epoxy_glTextureSubImage3D",
            "epoxy_glTextureView", "epoxy_glUniform1i", "epoxy_glUniformMatrix4fv",
            "epoxy_glUnmapNamedBuffer", "epoxy_glUseProgram", "epoxy_glVertexArrayAttribBinding",
            "epoxy_glVertexArrayAttribFormat", "epoxy_glVertexArrayElementBuffer",
            "epoxy_glVertexArrayVertexBuffer", "epoxy_glVertexAttribPointer", "epoxy_glViewport",
            "epoxy_glViewportIndexedf", "epoxy_eglBindAPI", "epoxy_eglChooseConfig",
            "epoxy_eglCreateContext", "epoxy_eglDestroyContext", "epoxy_eglGetCurrentContext",
            "epoxy_eglGetError", "epoxy_eglGetPlatformDisplayEXT", "epoxy_eglInitialize",
            "epoxy_eglMakeCurrent", "epoxy_eglReleaseThread"]},
    },
    "font_calls.cpp": {
        "packages": ["fontconfig", "freetype2"],
        "headers": ["fontconfig/fontconfig.h", "ft2build.h", "freetype/freetype.h", "freetype/ftadvanc.h",
                    "freetype/ftmodapi.h", "freetype/ftoutln.h", "freetype/ftsynth.h", "freetype/tttables.h"],
        "wrap_c": False,
        "libraries": {
            "Fontconfig": [
                "FcCharSetAddChar", "FcCharSetCreate", "FcCharSetDestroy", "FcCharSetHasChar",
                "FcConfigDestroy", "FcConfigGetConfigDirs", "FcConfigSubstitute",
                "FcDefaultSubstitute", "FcFontList", "FcFontMatch", "FcFontSetDestroy", "FcInitLoadConfig",
                "FcInitLoadConfigAndFonts", "FcNameParse", "FcObjectSetAdd", "FcObjectSetCreate", "FcObjectSetDestroy",
                "FcPatternAddCharSet",
                "FcPatternAddInteger", "FcPatternAddString", "FcPatternCreate", "FcPatternDestroy",
                "FcPatternGetCharSet", "FcPatternGetInteger", "FcPatternGetString",
                "FcStrListDone", "FcStrListNext", "FcWeightToOpenTypeDouble"],
            "Freetype": [
                "FT_Add_Default_Modules", "FT_Done_Face", "FT_Done_FreeType", "FT_Done_Library",
                "FT_Get_Advance", "FT_Get_Char_Index", "FT_Get_Postscript_Name",
                "FT_Get_Sfnt_Table", "FT_GlyphSlot_Embolden", "FT_GlyphSlot_Oblique",
                "FT_Init_FreeType", "FT_Load_Glyph", "FT_Load_Sfnt_Table", "FT_New_Face",
                "FT_New_Library", "FT_New_Memory_Face", "FT_Outline_Decompose", "FT_Outline_Embolden",
                "FT_Outline_Get_CBox", "FT_Outline_Render", "FT_Outline_Transform",
                "FT_Outline_Translate", "FT_Render_Glyph", "FT_Request_Size", "FT_Select_Charmap"],
        },
    },
    "lcms_calls.cpp": {
        "packages": ["lcms2"],
        "headers": ["lcms2.h"],
        "wrap_c": False,
        "libraries": {"Lcms2": [
            "cmsBuildGamma", "cmsBuildParametricToneCurve", "cmsCloseProfile", "cmsCreateContext",
            "cmsCreateGrayProfile", "cmsCreateLab4Profile", "cmsCreateProfilePlaceholder",
            "cmsCreateProofingTransformTHR", "cmsCreateRGBProfile", "cmsCreateTransform",
            "cmsCreateTransformTHR", "cmsCreate_sRGBProfile", "cmsCreate_sRGBProfileTHR",
            "cmsD50_XYZ", "cmsD50_xyY", "cmsDeleteContext", "cmsDeleteTransform", "cmsDoTransform",
            "cmsEvalToneCurveFloat", "cmsFloat2LabEncoded", "cmsFreeToneCurve", "cmsGetColorSpace",
            "cmsGetContextUserData", "cmsGetDeviceClass", "cmsGetPCS", "cmsGetPipelineContextID",
            "cmsGetProfileInfo", "cmsLab2XYZ", "cmsLabEncoded2Float", "cmsMLUalloc",
            "cmsMLUfree", "cmsMLUsetASCII", "cmsOpenProfileFromMem", "cmsOpenProfileFromMemTHR",
            "cmsPipelineAlloc", "cmsPipelineFree", "cmsPipelineGetPtrToFirstStage",
            "cmsPipelineInsertStage", "cmsPipelineStageCount", "cmsPluginTHR", "cmsSaveProfileToMem",
            "cmsSetColorSpace", "cmsSetDeviceClass", "cmsSetPCS", "cmsSetProfileVersion",
            "cmsStageAllocCLut16bit", "cmsStageData", "cmsStageInputChannels", "cmsStageNext",
            "cmsStageOutputChannels", "cmsStageSampleCLut16bit", "cmsStageType", "cmsWhitePointFromTemp",
            "cmsWriteTag", "cmsXYZ2Lab"]},
    },
    "sodium_calls.cpp": {
        "packages": ["libsodium"],
        "headers": ["sodium.h"],
        "wrap_c": False,
        "libraries": {"Sodium": [
            "crypto_core_ed25519_is_valid_point", "crypto_hash_sha256", "crypto_hash_sha256_final",
            "crypto_hash_sha256_init", "crypto_hash_sha256_update", "crypto_sign_detached",
            "crypto_sign_keypair", "crypto_sign_seed_keypair", "crypto_sign_verify_detached",
            "sodium_base642bin", "sodium_base64_encoded_len", "sodium_bin2base64",
            "sodium_hex2bin", "sodium_init", "sodium_memcmp"]},
    },
    "lzma_calls.cpp": {
        "packages": ["liblzma"],
        "headers": ["lzma.h"],
        "wrap_c": False,
        "libraries": {"Lzma": [
            "lzma_code", "lzma_crc32", "lzma_easy_buffer_encode", "lzma_end",
            "lzma_stream_buffer_bound", "lzma_stream_decoder"]},
    },
    # Debian's libstb: the image reader and writer, and the font packer Dear ImGui's atlas uses.
    "stb_calls.cpp": {
        "packages": ["stb"],
        "headers": ["stb/stb_image.h", "stb/stb_image_write.h", "stb/stb_rect_pack.h", "stb/stb_truetype.h"],
        "wrap_c": False,
        "libraries": {"Stb": [
            "stbi_failure_reason", "stbi_image_free", "stbi_info_from_memory",
            "stbi_load_from_memory", "stbi_write_png_to_func", "stbrp_init_target",
            "stbrp_pack_rects", "stbtt_FindGlyphIndex", "stbtt_GetFontOffsetForIndex",
            "stbtt_GetFontVMetrics", "stbtt_GetGlyphBitmapBoxSubpixel", "stbtt_GetPackedQuad",
            "stbtt_InitFont", "stbtt_PackBegin", "stbtt_PackEnd",
            "stbtt_PackFontRangesRenderIntoRects", "stbtt_ScaleForMappingEmToPixels",
            "stbtt_ScaleForPixelHeight"]},
    },
    # TIFFGetField, TIFFGetFieldDefaulted and TIFFSetField are variadic (tiff_variadic_calls.cpp).
    "codec_calls.cpp": {
        "packages": ["libjpeg", "libtiff-4", "libwebp", "libwebpdemux"],
        "headers": ["stdio.h", "jpeglib.h", "tiffio.h", "gif_lib.h", "webp/decode.h", "webp/encode.h",
                    "webp/demux.h"],
        "wrap_c": True,
        "libraries": {
            "Jpeg": [
                "jpeg_CreateCompress", "jpeg_CreateDecompress", "jpeg_consume_input", "jpeg_destroy_compress",
                "jpeg_destroy_decompress", "jpeg_finish_compress", "jpeg_finish_decompress",
                "jpeg_mem_dest", "jpeg_mem_src", "jpeg_read_header", "jpeg_read_scanlines",
                "jpeg_resync_to_restart", "jpeg_skip_scanlines", "jpeg_set_defaults", "jpeg_set_quality",
                "jpeg_simple_progression", "jpeg_start_compress", "jpeg_start_decompress", "jpeg_start_output",
                "jpeg_std_error", "jpeg_stdio_dest", "jpeg_write_icc_profile",
                "jpeg_write_scanlines"],
            "Tiff": [
                "TIFFClientOpen", "TIFFClientOpenExt", "TIFFClose", "TIFFComputeStrip", "TIFFComputeTile",
                "TIFFGetStrileByteCount", "TIFFIsTiled", "TIFFNumberOfStrips", "TIFFNumberOfTiles",
                "TIFFMergeFieldInfo", "TIFFOpen", "TIFFOpenOptionsAlloc", "TIFFOpenOptionsFree",
                "TIFFOpenOptionsSetErrorHandlerExtR", "TIFFOpenOptionsSetMaxSingleMemAlloc",
                "TIFFOpenOptionsSetWarningHandlerExtR", "TIFFRGBAImageBegin", "TIFFRGBAImageEnd",
                "TIFFRGBAImageGet", "TIFFRGBAImageOK",
                "TIFFReadEncodedStrip", "TIFFReadEncodedTile", "TIFFReadRGBAImageOriented", "TIFFReadScanline",
                "TIFFScanlineSize", "TIFFTileSize",
                "TIFFWriteDirectory", "TIFFWriteScanline", "TIFFWriteTile"],
            "Gif": [
                "DGifCloseFile", "DGifGetExtension", "DGifGetExtensionNext", "DGifGetImageDesc",
                "DGifGetLine", "DGifGetRecordType", "DGifOpen", "DGifOpenFileName",
                "DGifSavedExtensionToGCB", "DGifSlurp", "EGifCloseFile", "EGifGCBToExtension",
                "EGifOpen", "EGifPutExtension", "EGifPutExtensionBlock", "EGifPutExtensionLeader",
                "EGifPutExtensionTrailer", "EGifPutImageDesc", "EGifPutLine", "EGifPutScreenDesc",
                "EGifSetGifVersion", "GifErrorString", "GifFreeMapObject", "GifMakeMapObject"],
            "Webp": ["WebPDecodeRGBA", "WebPDecodeRGBAInto", "WebPEncodeLosslessRGBA", "WebPEncodeRGBA", "WebPFree",
"WebPGetFeaturesInternal", "WebPIDecGetRGB", "WebPIDecode", "WebPIDelete", "WebPINewRGB", "WebPIUpdate",
"WebPInitDecoderConfigInternal"],
            "WebpDemux": [
                "WebPAnimDecoderDelete", "WebPAnimDecoderGetInfo", "WebPAnimDecoderGetNext",
                "WebPAnimDecoderNewInternal", "WebPAnimDecoderOptionsInitInternal"],
        },
    },
}
PROTOTYPE = re.compile(r"^/\* [^*]*\*/ extern (.*?)\b(\w+) \((.*)\);$")


def prototypes(group):
    flags = subprocess.run(["pkg-config", "--cflags"] + group["packages"], capture_output=True,
                           text=True, check=True).stdout.split()
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "all.c")
        with open(source, "w") as f:
            f.write("".join(f"#include <{h}>\n" for h in group["headers"]))
        aux = os.path.join(tmp, "aux.txt")
        subprocess.run(["gcc", "-aux-info", aux, *flags, "-c", source, "-o", os.path.join(tmp, "all.o")],
                       check=True)
        found = {}
        for line in open(aux):
            m = PROTOTYPE.match(line.strip())
            if m:
                found[m.group(2)] = (m.group(1).strip(), m.group(3))
        return found


def split_parameters(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch == "("
        depth -= ch == ")"
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return [] if parts == ["void"] else parts


def named(parameter, index):
    name = f"a{index}"
    if "(*)" in parameter:
        return parameter.replace("(*)", f"(*{name})", 1)
    if parameter.endswith("]"):
        at = parameter.index("[")
        return f"{parameter[:at].rstrip()} {name}{parameter[at:]}"
    return f"{parameter} {name}"


def write(root, file_name, group):
    known = prototypes(group)
    lines = ["// Written by scripts/system_library_calls.py from the installed headers: each function",
             "// looks its real one up in the library on its first call (system_library.h).", ""]
    # Our own header first: Xlib's macros (None, Bool, Status) are not for the standard headers.
    lines += ['#include "common/system_libraries/system_library.h"', ""]
    if group["wrap_c"]:
        lines.append('extern "C" {')
    lines += [f"#include <{h}>" for h in group["headers"]]
    if group["wrap_c"]:
        lines.append("}")
    lines += ["", 'extern "C" {', ""]
    for library, names in group["libraries"].items():
        for name in names:
            if name not in known:
                raise SystemExit(f"no prototype of {name} in {group['headers']}")
            result, parameters = known[name]
            # C's _Bool is C++'s bool (libepoxy's predicates).
            result = re.sub(r"\b_Bool\b", "bool", result)
            parameters = re.sub(r"\b_Bool\b", "bool", parameters)
            params = split_parameters(parameters)
            if params and params[-1] == "...":
                raise SystemExit(f"{name} is variadic: write it by hand")
            decl = ", ".join(named(p, i) for i, p in enumerate(params))
            args = ", ".join(f"a{i}" for i in range(len(params)))
            lines += [f"{result} {name}({decl}) {{",
                      f"  static const auto real = reinterpret_cast<decltype(&{name})>(",
                      f"      quoril::system_library_symbol(quoril::SystemLibrary::{library}, \"{name}\"));",
                      f"  return real({args});", "}", ""]
    lines += ['}  // extern "C"', ""]
    variables = group.get("variables", {})
    if variables:
        lines += ["namespace {", "",
                  "// A stand-in for one of the library's function pointers: it calls through the library's",
                  "// own pointer of that name, which the library may have rewritten since.",
                  "template <typename Pointer>", "struct CallThrough;",
                  "template <typename Result, typename... Arguments>",
                  "struct CallThrough<Result (*)(Arguments...)> {",
                  "  template <quoril::SystemLibrary library, const char* name>",
                  "  static Result call(Arguments... arguments) {",
                  "    static Result (**const real)(Arguments...) =",
                  "        reinterpret_cast<Result (**)(Arguments...)>(quoril::system_library_symbol(library, name));",
                  "    return (*real)(arguments...);", "  }", "};", ""]
        for library, names in variables.items():
            lines += [f'constexpr char k_{name}[] = "{name}";' for name in names]
        lines += ["", "}  // namespace", ""]
        for library, names in variables.items():
            for name in names:
                lines += [f"decltype({name}) {name} =",
                          f"    &CallThrough<decltype({name})>::call<quoril::SystemLibrary::{library}, k_{name}>;"]
        lines.append("")
    with open(os.path.join(root, "src", "common", "system_libraries", file_name), "w") as f:
        f.write("\n".join(lines))


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for file_name, group in GROUPS.items():
        write(root, file_name, group)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
