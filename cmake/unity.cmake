# Unity builds (CMAKE_UNITY_BUILD, on in the trees of scripts/): the sources of a target are compiled
# in batches of eight, one translation unit each. A file whose own helpers (in an anonymous
# namespace or static) share a name with another file's of the same target cannot share a batch
# with it; such files are compiled on their own, listed here by path with the names that meet. A new
# clash shows as a redefinition or an ambiguous call in a Unity/unity_*.cxx: rename the helper, or
# add the file here.
set(PIXMORA_UNITY_OWN_FILES
  src/app/main_form_shell.cpp  # FileNamePart, FormatS, FolderOf
  src/bitmap/draw_line_engine.cpp  # RoundInt
  src/bitmap/draw_text_engine.cpp  # TruncInt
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
  src/components/vevozad_proc_enhance.cpp  # k24
  src/components/vevozad_proc_filters.cpp  # k24
  src/components/vevozad_proc_fourier.cpp  # k24
  src/components/vevozad_proc_levels.cpp  # k24
  src/components/vevozad_proc_tone.cpp  # k24, k24or32
  src/view/tool_cursor.cpp  # drawn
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
  tests/components/layer_undo_clipboard_test.cpp  # Picture
)
foreach(file ${PIXMORA_UNITY_OWN_FILES})
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
