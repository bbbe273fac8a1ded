// The plugin qeldvavi: the element qeldvavidemux.
#include <gst/gst.h>

#include "FrameMarks.h"
#include "GstQelDvAviDemux.h"

namespace {

// Registers the sound-mode tag first, so it is known before an element can build a tag list; the
// element's registration decides whether the plugin loads.
gboolean PluginInit(GstPlugin* plugin) {
  qel::gst::RegisterTags();
  return GST_ELEMENT_REGISTER(qeldvavidemux, plugin);
}

}  // namespace

#define PACKAGE "qeldvavi"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, qeldvavi,
                  "DV recordings in AVI files and raw DV streams, read by QelDvAviEngine", PluginInit,
                  QEL_GST_VERSION, "unknown", "QelDvAviEngine", "QelDvAviEngine")
