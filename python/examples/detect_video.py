"""Finds the people in every frame of a video and writes a copy with the boxes drawn."""
import sys

import cv2
import zelnor

source, target = sys.argv[1], sys.argv[2]  # for example vtest.avi detected.avi
detector = zelnor.Detector()  # the model shipped with Zelnor
video = cv2.VideoCapture(source)
fps = video.get(cv2.CAP_PROP_FPS) or 25.0
writer = None
number = 0
while True:
    ok, frame = video.read()  # 8-bit BGR, as detect() takes it
    if not ok:
        break
    number += 1
    boxes = detector.detect(frame, threshold=0.0, offset=0.0)  # highest score first
    for left, top, width, height, score in boxes:
        cv2.rectangle(frame, (int(left), int(top)), (int(left + width), int(top + height)),
                      (0, 255, 0), 2)
        cv2.putText(frame, f"{score:.0f}", (int(left), int(top) - 3),
                    cv2.FONT_HERSHEY_SIMPLEX, 0.4, (0, 255, 0), 1)
    if writer is None:
        height, width = frame.shape[:2]
        writer = cv2.VideoWriter(target, cv2.VideoWriter_fourcc(*"MJPG"), fps, (width, height))
    writer.write(frame)
    print(f"frame {number}: {len(boxes)} people")
if writer is not None:
    writer.release()
