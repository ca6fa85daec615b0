# Unity builds (CMAKE_UNITY_BUILD, on in the trees of scripts/): the sources of a target are compiled
# in batches of eight, one translation unit each. A file whose own helpers (in an anonymous
# namespace or static) share a name with another file's of the same target cannot share a batch
# with it; such files are compiled on their own, listed here by path with the names that meet. A new
# clash shows as a redefinition or an ambiguous call in a Unity/unity_*.cxx: rename the helper, or
# add the file here.
set(PIXMORA_UNITY_OWN_FILES
  src/app/batch_run.cpp  # Tr
  src/app/color_dialogs.cpp  # T
  src/app/hidden_text_dialog.cpp  # T
  src/app/image_info_form.cpp  # T
  src/app/layer_properties_form.cpp  # Tr
  src/app/main_form_files.cpp  # LowerExt, FileNamePart, FormatS
  src/app/main_form_modes.cpp  # kCrossCursor
  src/app/main_form_shell.cpp  # FileNamePart, FormatS, FolderOf
  src/app/main_form_strip.cpp  # FolderOf
  src/app/main_form_work.cpp  # FileNamePart
  src/bitmap/bw_convert.cpp  # TGreyWeights, FloatToByte
  src/bitmap/draw_line_engine.cpp  # RoundInt
  src/bitmap/draw_text_engine.cpp  # TruncInt
  src/bitmap/pixel_convert.cpp
  src/bitmap/yuv_planar.cpp  # CeilDiv
  src/browser/folder_mview_files.cpp  # WithoutDelimiter
  src/browser/layer_mview.cpp  # DragStartDelay, SystemDragThreshold
  src/browser/mview_loader.cpp  # kJpegExtensions
  src/codecs/ccitt_decode.cpp  # kWhite, kBlack
  src/codecs/ccitt_encode.cpp  # kWhite, kBlack
  src/codecs/extra/raw_libraw.cpp
  src/codecs/extra/wic_heif.cpp  # kMaxFile
  src/codecs/gif_write.cpp  # kBlack, kWhite
  src/codecs/jpeg_tools.cpp  # ReadByte
  src/codecs/pdf_builder_image.cpp  # Name
  src/codecs/pnm_read.cpp  # THeader
  src/codecs/tiff_write_exif.cpp  # TypeSize
  src/components/print_preview_dialog.cpp
  src/components/vevozad_io_gif.cpp  # TRGBToColor
  src/components/vevozad_proc_enhance.cpp  # k24
  src/components/vevozad_proc_filters.cpp  # k24
  src/components/vevozad_proc_fourier.cpp  # k24
  src/components/vevozad_proc_levels.cpp  # k24
  src/components/vevozad_proc_tone.cpp  # k24, k24or32
  src/layers/layer_properties_kinds.cpp  # same
  src/layers/polyline_layer.cpp  # RoundI, RoundPt
  src/platform/gui/file_drag.cpp
  src/platform/rtl/string_list.cpp  # IsBlank
  src/platform/rtl/sysutils.cpp  # IsBlank
  src/processing/edges.cpp  # kBorder
  src/processing/hidden_data.cpp  # Usable
  src/processing/rotate_kernels_x86.cpp  # kBiQ, kCuMask
  src/processing/rotate_nearest.cpp  # kPi
  src/vector/vect_measure.cpp
  src/vector/vect_text.cpp  # growLimit
  src/view/tool_cursor.cpp  # drawn
  tests/bitmap/render_canvas_test.cpp
  tests/bitmap/yuv_test.cpp
  tests/browser/folder_mview_test.cpp  # Names
  tests/browser/mview_fill_test.cpp  # Names
  tests/browser/mview_snapshot_test.cpp  # TopLeft
  tests/codecs/ccitt_test.cpp  # Bytes
  tests/codecs/exif_metadata_test.cpp  # kSamples
  tests/codecs/gif_screen_test.cpp  # kGif, kFour
  tests/codecs/gif_write_test.cpp  # kFour
  tests/codecs/ico_test.cpp  # Sample, Decoded, ReadOptions, Decode
  tests/codecs/jpeg_read_test.cpp
  tests/codecs/jpeg_write_test.cpp  # kSig
  tests/codecs/lzw_test.cpp  # Bytes
  tests/codecs/pcx_test.cpp  # Bytes
  tests/codecs/pnm_test.cpp  # TLoad, LoadBytes, SaveBytes
  tests/codecs/ps_write_test.cpp  # Rgb
  tests/codecs/tiff_handler_test.cpp  # kSamples
  tests/codecs/tiff_page_delete_test.cpp  # Picture, Bytes, ThreePages
  tests/codecs/tiff_pages_test.cpp  # kSamples, Load
  tests/codecs/tiff_read_test.cpp  # TRead
  tests/codecs/tiff_samples_test.cpp  # kSamples
  tests/codecs/tiff_twins_test.cpp  # kSamples
  tests/codecs/tiff_ycbcr_test.cpp  # TCase, kCases
  tests/codecs_extra/jpeg2000_test.cpp  # TRead
  tests/components/mio_load_test.cpp  # kCodecs
  tests/components/mio_save_test.cpp  # kCodecs
  tests/components/url_load_test.cpp  # kCodecs
  tests/components/vevozad_io_test.cpp  # TRecordingIO, StreamBytes
  tests/io/file_backed_read_test.cpp  # SamplePath
  tests/io/iptc_test.cpp  # Bytes
  tests/io/marker_list_test.cpp  # Bytes
  tests/layers/svg_export_test.cpp  # SampleView
  tests/multibitmap/multi_bitmap_test.cpp  # Message
  tests/processing/chroma_key_test.cpp  # At
  tests/processing/color_range_test.cpp
  tests/processing/compare_test.cpp  # Noise
  tests/processing/perspective_merge_test.cpp
  tests/processing/resample_bitmap_test.cpp
  tests/processing/resample_fast_test.cpp
  tests/processing/tone_test.cpp
  tests/psd/psd_read_test.cpp  # ReadFile
  tests/vector/vect_mouse_test.cpp  # FilledBox
  tests/vector/vect_render_test.cpp
  tests/vector/vect_text_test.cpp
  tests/view/layer_from_content_test.cpp  # kPng, Background
  tests/view/layer_geometry_test.cpp  # Background
  tests/view/overlay_test.cpp  # MakeView
  tests/view/render_test.cpp  # MakeView
  tests/view/selection_ops_test.cpp  # MakeView, Sel
  tests/view/selection_pixels_test.cpp  # MakeView
  tests/view/transition_test.cpp  # kIco, MakeView
)
foreach(file ${PIXMORA_UNITY_OWN_FILES})
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
