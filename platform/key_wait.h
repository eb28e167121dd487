#pragma once
// The image library's key wait, used only for pacing: waits `delay_ms`
// milliseconds while dispatching the pending window events (button clicks,
// timer ticks, repaints), so the dialog stays responsive during a video run
// and "Stop" can be pressed. There are no image-library windows, so no key
// is ever reported: the result is always -1. A delay of 0 or less
// dispatches what is pending and returns at once.
int WaitKey(int delay_ms);
