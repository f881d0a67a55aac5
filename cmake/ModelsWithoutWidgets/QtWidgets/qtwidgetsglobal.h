// Found before Qt's own when a model library compiles (ZentropeUI/CMakeLists.txt):
// every Qt Widgets header includes this one first, so a model that includes a
// widget header stops here.
#error "A model includes a Qt Widgets header: models never use widgets; this file belongs with the views (QF_UI_VIEWS_<Folder> in ZentropeUI/CMakeLists.txt)."
