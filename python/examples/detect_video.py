"""Finds the people in every frame of a video and writes a copy with the boxes drawn."""
import sys

import cv2
import zelnor

source, target = sys.argv[1], sys.argv[2]  # for example vtest.avi detected.avi
detector = zelnor.Detector()  # the pair of models shipped with Zelnor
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
    zelnor.draw_boxes(frame, boxes, frame_number=number)  # as zelnor-detect --annotate draws
    if writer is None:
        height, width = frame.shape[:2]
        writer = cv2.VideoWriter(target, cv2.VideoWriter_fourcc(*"MJPG"), fps, (width, height))
    writer.write(frame)
    print(f"frame {number}: {len(boxes)} people")
if writer is not None:
    writer.release()
