// GstQelDvAviDemux.h - the element qeldvavidemux: a DV recording (type-1
// or type-2 AVI, or a raw DV stream) from its sink pad, as decoded
// pictures or stored DV frames on video_0 and 16-bit sound on audio_0 to
// audio_3, read by the library's decoder.
#ifndef QEL_GST_QELDVAVIDEMUX_H
#define QEL_GST_QELDVAVIDEMUX_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_QEL_DV_AVI_DEMUX (gst_qel_dv_avi_demux_get_type())
G_DECLARE_FINAL_TYPE(GstQelDvAviDemux, gst_qel_dv_avi_demux, GST, QEL_DV_AVI_DEMUX, GstElement)

GST_ELEMENT_REGISTER_DECLARE(qeldvavidemux);

G_END_DECLS

#endif  // QEL_GST_QELDVAVIDEMUX_H
