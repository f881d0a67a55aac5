#pragma once
// The cloth tests' renderer: the process's, or a skip that says why.
#include "ZentropeUI/Skins/FlagRenderer.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <string>

namespace qf::test {

inline std::string noClothReason() {
    return "no OpenGL 3.3 context on the \"" + QGuiApplication::platformName().toStdString() +
           "\" platform (offscreen without a display, or an old driver); the GL tests run under Xvfb "
           "on llvmpipe in qf_cloth_tests.xvfb and qf_skin_window_tests.xvfb";
}

// Restores shared() to the process's renderer when it goes.
struct SharedRendererGuard {
    ~SharedRendererGuard() { FlagRenderer::resetSharedForTesting(); }
};

} // namespace qf::test

#define QF_CLOTH_RENDERER_OR_SKIP(name)                                                                    \
    FlagRenderer* name = FlagRenderer::shared();                                                           \
    if (!name) GTEST_SKIP() << qf::test::noClothReason()
