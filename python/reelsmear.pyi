"""REELSMEAR, the tape-style delay by Wexla, for numpy arrays: the installed VST3 plug-in hosted in
process, seeded, giving the same samples as reelsmear-render."""
from os import PathLike
from typing import Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

Tail = Union[float, Literal["plugin", "auto"], str]
"""Seconds (0 to 3600), "plugin" (the plug-in's 2 s), "auto" or "auto:MAX"."""

AutomationEntry = Tuple[float, str, float]
"""(seconds, "Warp" | "Stretch" | "Feedback", value in the parameter's own units)."""


class Effect:
    """A REELSMEAR tape delay: the installed VST3 plug-in, hosted in this process.

    One thread at a time per Effect; Effects in different threads run at once.
    """

    warp: float
    """Warp, 0 to 100 %."""
    stretch: float
    """Stretch, 10 to 2000 ms."""
    feedback: float
    """Feedback, 0 to 120 %."""
    seed: int
    """Where the drift noise starts at every process() call, 0 to 2**48 - 1."""

    def __init__(self, *, warp: Optional[float] = None, stretch: Optional[float] = None,
                 feedback: Optional[float] = None, seed: Optional[int] = None,
                 preset: Union[str, PathLike, None] = None, path: Union[str, PathLike, None] = None,
                 block_size: int = 512) -> None: ...

    @property
    def block_size(self) -> int: ...

    @property
    def preset(self) -> Optional[str]: ...

    def process(self, x: npt.NDArray[Union[np.float32, np.float64]], sample_rate: int, *, tail: Tail = "plugin",
                automation: Optional[Sequence[AutomationEntry]] = None,
                ramp: bool = False) -> npt.NDArray[np.float32]:
        """x: (frames,) or (channels, frames), 1 or 2 channels; returns float32 of the same layout,
        frames + tail long: the samples reelsmear-render --bits 32 writes."""
        ...
