# Precompiled headers: the standard library, Qt, GoogleTest and the JSON library are parsed once per
# group of targets, not once per file. Only headers from outside the tree are precompiled, so an edit to one
# of ours rebuilds no more than before.
#
# A target that reuses another's precompiled header must define every macro the owner defines, alike, and no
# macro those headers test that the owner leaves undefined (GCC then refuses the header, and -Winvalid-pch
# with -Werror fails the build). So each group's owner is the target whose libraries all others link too.
option(HALVORIN_PCH "Precompile the outside headers most files include" ON)

set(HALVORIN_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <utility>
  <vector>)
set(HALVORIN_PCH_QT_CORE
  <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QPointer> <QString> <QStringList> <QTimer>
  <QUrl>)
set(HALVORIN_PCH_QT_GUI <QColor> <QImage> <QPainter>)
set(HALVORIN_PCH_QT_WIDGETS
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QPushButton>
  <QVBoxLayout> <QWidget>)

# halvorin_precompile(<target> HEADERS <header>...) or halvorin_precompile(<target> REUSE_FROM <owner>)
function(halvorin_precompile target)
  if(NOT HALVORIN_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "REUSE_FROM" "HEADERS" ${ARGN})
  if(ARG_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
  endif()
endfunction()

# The test programs: GoogleTest and the Qt they drive. Not QtTest: its headers test macros (the test's own
# folder) that differ from program to program.
set(HALVORIN_PCH_TESTS <gtest/gtest.h> ${HALVORIN_PCH_STD} ${HALVORIN_PCH_QT_CORE} ${HALVORIN_PCH_QT_GUI}
  ${HALVORIN_PCH_QT_WIDGETS} <QCoreApplication> <QElapsedTimer> <QUndoStack>)
