// Size and position arguments as the native side takes them: tagged with
// their kind whichever class the page passed; a plain object is logical.
import { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition, Size, Position } from "./dpi.js";

export function taggedSize(size) {
  if (size === null || size === undefined || size instanceof Size) return size;
  if (size instanceof LogicalSize || size instanceof PhysicalSize) return new Size(size);
  return new Size(new LogicalSize(size));
}

export function taggedPosition(position) {
  if (position === null || position === undefined || position instanceof Position) return position;
  if (position instanceof LogicalPosition || position instanceof PhysicalPosition) return new Position(position);
  return new Position(new LogicalPosition(position));
}
