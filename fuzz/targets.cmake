# The fuzz targets: fuzz_<name>.cpp each, with the libraries its entry point needs and the
# shared helper sources it uses (ORV_FUZZ_EXTRA_<name>, relative to fuzz/).
set(ORV_FUZZ_TARGETS image jpegmarkers exif tiff iptc xmp icc filer_binary filer_text
  script_pascal script_cpp script_basic script_js ini settings cursor icon skin rp3 pp3 psd dicom
  jpeg2000 hdphoto formats swf lyr iev metafile skin_archive)
set(ORV_FUZZ_DEPS_image orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_formats orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_jpegmarkers orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_jpeg2000 orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_hdphoto orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_exif orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_tiff orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_iptc orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_xmp orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_icc orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_psd orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_dicom orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_metafile orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_lyr orv_imaging_views orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_iev orv_imaging_views orv_imaging_codecs orv_imaging_io orv_imaging_core)
set(ORV_FUZZ_DEPS_filer_binary orv_vcl)
set(ORV_FUZZ_DEPS_filer_text orv_vcl)
foreach(l pascal cpp basic js)
  set(ORV_FUZZ_DEPS_script_${l} orv_script)
endforeach()
set(ORV_FUZZ_DEPS_ini orv_rtl)
set(ORV_FUZZ_DEPS_settings orv_rtl)
set(ORV_FUZZ_DEPS_cursor orv_win)
set(ORV_FUZZ_DEPS_icon orv_vcl)
set(ORV_FUZZ_DEPS_skin orv_skins)
set(ORV_FUZZ_DEPS_skin_archive orv_skins)
set(ORV_FUZZ_DEPS_rp3 orv_report_core)
set(ORV_FUZZ_DEPS_swf orv_swf)
set(ORV_FUZZ_DEPS_pp3 orv_report_core)
foreach(t filer_binary filer_text)
  set(ORV_FUZZ_EXTRA_${t} fuzz_form_classes.cpp)
endforeach()
set(ORV_FUZZ_EXTRA_iev fuzz_mutate_iev.cpp)
set(ORV_FUZZ_EXTRA_metafile fuzz_mutate_metafile.cpp)
# Every target has the shared helpers, which also hold the pictures its inputs build to the
# fuzzers' memory (fuzz_common.cpp).
foreach(t IN LISTS ORV_FUZZ_TARGETS)
  list(APPEND ORV_FUZZ_EXTRA_${t} fuzz_common.cpp)
endforeach()
# What the seed generator (mkseeds.cpp with fuzz_common.cpp and fuzz_form_classes.cpp) links; it
# makes its ICC profiles with lcms2.
pkg_check_modules(PC_lcms2 REQUIRED IMPORTED_TARGET lcms2)
set(ORV_FUZZ_MKSEEDS_DEPS orv_report_core orv_skins orv_swf orv_imaging_views orv_imaging_codecs
  orv_imaging_io orv_imaging_core orv_script PkgConfig::PC_lcms2)
