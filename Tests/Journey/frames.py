"""Movies whose frames show their own index, and reading that index back from a picture.

The index is drawn as a band of 11 blocks across the top of the picture (bit 0 on the left): the upper half of
a block is light where its bit is set and dark where it is clear, the lower half the other way round, so a
bit is read by comparing the two halves and no threshold depends on scaling or compression.
"""

import subprocess

BITS = 11
BAND = 180 / 720  # the band's height as a share of the picture's height
OTHER_OFFSET = 1024  # the second movie counts from here, so its frames never pass for the first one's


def make_movie(path, seconds, offset, tone, size="1280x720", rate=30):
    """Encodes an H.264 + AAC movie whose frame n shows offset + n over colour bars (a still picture keeps
    the journey's encodes quick; the band alone changes from frame to frame)."""
    bits = f"mod(floor(({offset}+N)/pow(2,floor(X/4))),2)"
    band = (
        f"nullsrc=size={4 * BITS}x2:rate={rate}:duration={seconds},format=gray,"
        f"geq=lum='if(eq(Y,0),16+219*{bits},235-219*{bits})',"
        f"scale={size.split('x')[0]}:{int(int(size.split('x')[1]) * BAND)}:flags=neighbor,format=yuv420p"
    )
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y",
         "-f", "lavfi", "-i", f"smptehdbars=size={size}:rate={rate}:duration={seconds}",
         "-f", "lavfi", "-i", band,
         "-f", "lavfi", "-i", f"sine=frequency={tone}:sample_rate=48000:duration={seconds}",
         "-filter_complex", "[0:v][1:v]overlay=0:0,format=yuv420p[v]", "-map", "[v]", "-map", "2:a",
         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
         "-movflags", "+faststart", path],
        check=True)


def probe_points(x, y, width, height):
    """The points to read in a picture shown at (x, y, width, height): an upper and a lower point per bit."""
    points = []
    for bit in range(BITS):
        cx = x + (bit + 0.5) * width / BITS
        points.append((round(cx), round(y + height * BAND * 0.25)))
        points.append((round(cx), round(y + height * BAND * 0.75)))
    return points


def decode(levels):
    """The index from the brightness at probe_points, or None when the band is not there (blocks too alike)."""
    index = 0
    for bit in range(BITS):
        upper, lower = levels[2 * bit], levels[2 * bit + 1]
        if abs(upper - lower) < 60:
            return None
        if upper > lower:
            index |= 1 << bit
    return index
