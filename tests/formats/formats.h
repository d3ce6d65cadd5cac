// The formats this build has, for the typed suites of this folder: VST 2.4 always, VST 3 where the
// build has its bundle (VARNIX_TEST_VST3), LV2 where the build has its bundle and can load it
// (VARNIX_TEST_LV2), CLAP where the build makes its plug-in (VARNIX_TEST_CLAP). A new format's
// adaptor is added here.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/format_adaptor.h"
#include "tests/support/vst2_format.h"
#ifdef VARNIX_TEST_VST3
#include "tests/support/vst3_format.h"
#endif
#ifdef VARNIX_TEST_LV2
#include "tests/support/lv2_format.h"
#endif
#ifdef VARNIX_TEST_CLAP
#include "tests/support/clap_format.h"
#endif

namespace varnix::test {

using Formats = ::testing::Types<Vst2Format
#ifdef VARNIX_TEST_VST3
                                 ,
                                 Vst3Format
#endif
#ifdef VARNIX_TEST_LV2
                                 ,
                                 Lv2Format
#endif
#ifdef VARNIX_TEST_CLAP
                                 ,
                                 ClapFormat
#endif
                                 >;

}  // namespace varnix::test
