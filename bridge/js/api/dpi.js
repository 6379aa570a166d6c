// Sizes and positions in logical (scaled) or physical (device) pixels.
import { SERIALIZE_TO_IPC_FN } from "./internal.js";

// The classes accept two numbers or one object with the fields.
function fields(first, second, a, b) {
  if (typeof first === "object" && first !== null) return [first[a], first[b]];
  return [first, second];
}

export class LogicalSize {
  type = "Logical";

  constructor(width, height) {
    [this.width, this.height] = fields(width, height, "width", "height");
  }

  toLogical() {
    return this;
  }

  toPhysical(scaleFactor) {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { width: this.width, height: this.height };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

export class PhysicalSize {
  type = "Physical";

  constructor(width, height) {
    [this.width, this.height] = fields(width, height, "width", "height");
  }

  toLogical(scaleFactor) {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }

  toPhysical() {
    return this;
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { width: this.width, height: this.height };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

// Either kind of size, sent tagged with its kind.
export class Size {
  constructor(size) {
    this.size = size;
  }

  toLogical(scaleFactor) {
    return this.size instanceof LogicalSize ? this.size : this.size.toLogical(scaleFactor);
  }

  toPhysical(scaleFactor) {
    return this.size instanceof PhysicalSize ? this.size : this.size.toPhysical(scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { [this.size.type]: { width: this.size.width, height: this.size.height } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

export class LogicalPosition {
  type = "Logical";

  constructor(x, y) {
    [this.x, this.y] = fields(x, y, "x", "y");
  }

  toLogical() {
    return this;
  }

  toPhysical(scaleFactor) {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { x: this.x, y: this.y };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

export class PhysicalPosition {
  type = "Physical";

  constructor(x, y) {
    [this.x, this.y] = fields(x, y, "x", "y");
  }

  toLogical(scaleFactor) {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }

  toPhysical() {
    return this;
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { x: this.x, y: this.y };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

// Either kind of position, sent tagged with its kind.
export class Position {
  constructor(position) {
    this.position = position;
  }

  toLogical(scaleFactor) {
    return this.position instanceof LogicalPosition ? this.position : this.position.toLogical(scaleFactor);
  }

  toPhysical(scaleFactor) {
    return this.position instanceof PhysicalPosition ? this.position : this.position.toPhysical(scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { [this.position.type]: { x: this.position.x, y: this.position.y } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}
