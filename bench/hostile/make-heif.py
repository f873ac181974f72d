#!/usr/bin/env python3
"""Writes crafted HEIC files, each a layout a hostile file may take, into OUTDIR: boxes the
format allows once given twice (pitm, iinf, iloc...), items named twice, references libheif
takes the first of, and files that make a reader do much work from few bytes. Their one coded
tile (64 x 64) is taken from tests/fixtures/heif/exif-rotated.heic.

Usage: make-heif.py OUTDIR [NAME...]   (no names: every file; --list: the names)
"""
import pathlib
import struct
import sys

FIXTURE = pathlib.Path(__file__).resolve().parents[2] / 'tests/fixtures/heif/exif-rotated.heic'


def box(kind, body):
    return struct.pack('>I4s', len(body) + 8, kind) + body


def full(kind, version, flags, body):
    return box(kind, struct.pack('>I', version << 24 | flags) + body)


def children(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        yield kind, pos + 8, pos + size
        pos += size


def child(data, start, end, kind):
    return next((s, e) for k, s, e in children(data, start, end) if k == kind)


def coded_tile(path):
    """The hvcC box and the coded bytes of the file's one hvc1 item (its first extent)."""
    data = open(path, 'rb').read()
    meta = child(data, 0, len(data), b'meta')
    inside = (meta[0] + 4, meta[1])
    iprp = child(data, *inside, b'iprp')
    ipco = child(data, *iprp, b'ipco')
    hvcc = child(data, *ipco, b'hvcC')
    iinf = child(data, *inside, b'iinf')
    ids = [struct.unpack('>H', data[s + 4:s + 6])[0] for k, s, e in children(data, iinf[0] + 6, iinf[1])
           if data[s + 8:s + 12] == b'hvc1']
    iloc = child(data, *inside, b'iloc')
    pos, version = iloc[0], data[iloc[0]]
    sizes = [data[pos + 4] >> 4, data[pos + 4] & 15, data[pos + 5] >> 4,
             data[pos + 5] & 15 if version else 0]
    assert sizes[0] == sizes[1] == 4 and sizes[3] == 0, 'iloc of 32-bit offsets and lengths'
    count = struct.unpack('>H', data[pos + 6:pos + 8])[0]
    pos += 8
    for _ in range(count):
        item = struct.unpack('>H', data[pos:pos + 2])[0]
        pos += 6 if version else 4
        base = int.from_bytes(data[pos:pos + sizes[2]], 'big')
        pos += sizes[2]
        extents = struct.unpack('>H', data[pos:pos + 2])[0]
        offset, length = struct.unpack('>II', data[pos + 2:pos + 10])
        pos += 2 + 8 * extents
        if item == ids[0]:
            return data[hvcc[0] - 8:hvcc[1]], data[base + offset:base + offset + length]
    raise SystemExit('no coded tile in ' + str(path))


HVCC, TILE = coded_tile(FIXTURE)


def grid(rows, columns, width, height):
    wide = width > 65535 or height > 65535
    return struct.pack('>BBBB', 0, wide, rows - 1, columns - 1) + struct.pack(
        '>II' if wide else '>HH', width, height)


def ispe(width, height):
    return full(b'ispe', 0, 0, struct.pack('>II', width, height))


# A layout: every box of the meta box as lists, one entry a box, so that a case can give any
# box twice. Item 1 is the coded tile (64 x 64), item 2 the primary, a grid of it (64 x 48).
# Extents: (method, offset, length); method 0 counts offsets from the start of mdat's data,
# method 1 from idat's.
def base():
    return {
        'ftyp': 1,
        'hdlr': 1,
        'pitm': [2],
        'iinf': [[(1, b'hvc1'), (2, b'grid')]],
        'iloc': [[(1, [(0, 0, len(TILE))]), (2, [(1, 0, 8)])]],
        'idat': [grid(1, 1, 64, 48)],
        'ipco': [[HVCC, ispe(64, 64), ispe(64, 48)]],
        'ipma': [(0, 0, [(1, [0x81, 2]), (2, [3])])],  # (version, flags, [(item, [index])])
        'iref': [[(b'dimg', 2, [1])]],
        'iprp': [],  # further iprp boxes: (properties, ipma) as above
        # 'iinf_count': the count iinf gives, if not that of its entries
        'mdat': TILE,
        'meta': [],  # further meta boxes: layouts, sharing mdat
    }


def infe(item, kind):
    return full(b'infe', 2, 0, struct.pack('>HH', item, 0) + kind)


def iloc_box(entries, at):
    body = b''
    for item, extents in entries:
        method = extents[0][0] if extents else 0
        body += struct.pack('>HHHH', item, method, 0, len(extents))
        body += b''.join(struct.pack('>II', offset + (at if m == 0 else 0), length)
                         for m, offset, length in extents)
    return full(b'iloc', 1, 0, struct.pack('>HH', 0x4400, len(entries)) + body)


def ipma_box(version, flags, entries):
    if isinstance(entries, bytes):
        return full(b'ipma', version, flags, entries)
    wide, big = version >= 1, flags & 1
    body = struct.pack('>I', len(entries))
    for item, indices in entries:
        body += struct.pack('>I' if wide else '>H', item) + struct.pack('>B', len(indices))
        body += b''.join(struct.pack('>H' if big else '>B', i) for i in indices)
    return full(b'ipma', version, flags, body)


def iref_box(references):
    return full(b'iref', 0, 0, b''.join(
        box(kind, struct.pack('>HH', source, len(to)) + b''.join(struct.pack('>H', t) for t in to))
        for kind, source, to in references))


def meta_box(layout, at):
    boxes = [full(b'hdlr', 0, 0, b'\0' * 4 + b'pict' + b'\0' * 13)] * layout['hdlr']
    boxes += [full(b'pitm', 0, 0, struct.pack('>H', p)) for p in layout['pitm']]
    boxes += [box(b'idat', d) for d in layout['idat']]
    boxes += [iloc_box(entries, at) for entries in layout['iloc']]
    boxes += [full(b'iinf', 0, 0, struct.pack('>H', layout.get('iinf_count', len(entries))) +
                   b''.join(infe(i, k) for i, k in entries)) for entries in layout['iinf']]
    ipco = [box(b'ipco', b''.join(properties)) for properties in layout['ipco']]
    boxes.append(box(b'iprp', b''.join(ipco) + b''.join(ipma_box(*e) for e in layout['ipma'])))
    boxes += [box(b'iprp', box(b'ipco', b''.join(properties)) + ipma_box(*ipma))
              for properties, ipma in layout['iprp']]
    boxes += [iref_box(references) for references in layout['iref'] if references]
    return full(b'meta', 0, 0, b''.join(boxes))


def heic(layout):
    ftyp = box(b'ftyp', b'heic' + b'\0' * 4 + b'mif1heic') * layout['ftyp']
    metas = [layout] + layout['meta']
    at = len(ftyp) + sum(len(meta_box(m, 0)) for m in metas) + 8
    return ftyp + b''.join(meta_box(m, at) for m in metas) + box(b'mdat', layout['mdat'])


def case(**changes):
    layout = base()
    layout.update(changes)
    return layout


def huge_grid_first():
    """Item 3, a grid whose canvas is 16000 x 16000 with one tile, whose ispe says 64 x 64."""
    layout = base()
    layout['iinf'][0].append((3, b'grid'))
    layout['iloc'][0].append((3, [(1, 8, 8)]))
    layout['idat'][0] += grid(1, 1, 16000, 16000)
    layout['ipma'][0][2].append((3, [2]))
    layout['iref'][0].append((b'dimg', 3, [1]))
    return layout


def two_pitm():
    layout = huge_grid_first()
    layout['pitm'] = [3, 2]
    return layout


def two_iinf():
    # The first names item 2 a grid of a 16000 x 16000 canvas, the second a coded image.
    layout = base()
    layout['idat'] = [grid(1, 1, 16000, 16000)]
    layout['ipma'][0][2][1] = (2, [0x81, 2])
    layout['iinf'] = [[(1, b'hvc1'), (2, b'grid')], [(1, b'hvc1'), (2, b'hvc1')]]
    layout['iloc'] = [[(1, [(0, 0, len(TILE))]), (2, [(1, 0, 8)])]]
    return layout


def huge_description_first(layout):
    layout['idat'] = [grid(1, 1, 16000, 16000) + grid(1, 1, 64, 48)]
    return layout


def two_iloc():
    layout = huge_description_first(base())
    layout['iloc'] = [[(1, [(0, 0, len(TILE))]), (2, [(1, 0, 8)])],
                      [(1, [(0, 0, len(TILE))]), (2, [(1, 8, 8)])]]
    return layout


def iloc_twice():
    layout = huge_description_first(base())
    layout['iloc'] = [[(1, [(0, 0, len(TILE))]), (2, [(1, 0, 8)]), (2, [(1, 8, 8)])]]
    return layout


def infe_twice():
    layout = two_iinf()
    layout['iinf'] = [[(1, b'hvc1'), (2, b'grid'), (2, b'hvc1')]]
    return layout


def two_idat():
    layout = base()
    layout['idat'] = [grid(1, 1, 16000, 16000), grid(1, 1, 64, 48)]
    return layout


def two_iref():
    # The first gives the grid a tile of 64 x 64, the second one of 16 x 16.
    layout = base()
    layout['iinf'][0].append((3, b'hvc1'))
    layout['iloc'][0].append((3, [(0, 0, len(TILE))]))
    layout['ipco'][0].append(ispe(16, 16))
    layout['ipma'][0][2].append((3, [0x81, 4]))
    layout['iref'] = [[(b'dimg', 2, [1])], [(b'dimg', 2, [3])]]
    return layout


def dimg_twice():
    layout = two_iref()
    layout['iref'] = [[(b'dimg', 2, [1]), (b'dimg', 2, [3])]]
    return layout


def ipma_twice():
    layout = base()
    layout['ipco'][0].append(ispe(16000, 16000))
    layout['ipma'][0][2].append((2, [4]))
    return layout


def two_ipma(flags):
    # The second gives the primary another ispe: libheif reads the first only.
    layout = base()
    layout['ipco'][0].append(ispe(32, 32))
    layout['ipma'] = [layout['ipma'][0], (0, flags, [(2, [4])])]
    return layout


def properties_after_ispe(*more):
    layout = base()
    layout['ipco'][0] += more
    layout['ipma'][0][2][1] = (2, [3] + list(range(4, 4 + len(more))))
    return layout


def two_meta():
    second = huge_grid_first()
    second['pitm'] = [3]
    return case(meta=[second])


def tiles_of_one_item():
    layout = base()
    layout['idat'] = [grid(2, 2, 128, 96)]
    layout['iref'] = [[(b'dimg', 2, [1, 1, 1, 1])]]
    return layout


def grid_of_itself():
    layout = base()
    layout['iref'] = [[(b'dimg', 2, [2])]]
    return layout


def unknown_items():
    # iloc and ipma entries for items iinf does not list: libheif looks them up by item only.
    layout = base()
    layout['iloc'][0].append((7, [(0, 0, len(TILE))]))
    layout['ipma'][0][2].append((7, [2]))
    return layout


def tiles_naming_one_grid(extents):
    """A 64 x 64 grid of 4,096 tiles that all name item 3, a grid of one tile whose description
    lies in the file in `extents` pieces, each eight bytes of the file's data."""
    layout = base()
    description = grid(1, 1, 64, 64)
    layout['mdat'] = TILE + description
    layout['idat'] = [grid(64, 64, 4096, 4096)]
    layout['iinf'][0].append((3, b'grid'))
    layout['iloc'][0].append((3, [(0, len(TILE), len(description))] * extents))
    layout['ipco'][0][2] = ispe(4096, 4096)
    layout['ipma'][0][2].append((3, [2]))
    layout['iref'] = [[(b'dimg', 2, [3] * 4096), (b'dimg', 3, [1])]]
    return layout


def many_ipma_entries(count):
    """ipma entries of five bytes each (a 32-bit item and no property), for items none lists."""
    layout = base()
    entries = struct.pack('>I', count + 2) + b'\0\0\0\x01\x02\x81\x02\0\0\0\x02\x01\x03'
    entries += b''.join(struct.pack('>IB', 1000 + i, 0) for i in range(count))
    layout['ipma'] = [(1, 0, entries)]
    return layout


FILES = {
    'two-pitm.heic': two_pitm,
    'two-iinf.heic': two_iinf,
    'two-iloc.heic': two_iloc,
    'two-idat.heic': two_idat,
    'two-iref.heic': two_iref,
    'two-iprp.heic': lambda: case(iprp=[([HVCC, ispe(64, 64), ispe(16000, 16000)],
                                         base()['ipma'][0])]),
    'two-ipco.heic': lambda: case(ipco=[[HVCC, ispe(64, 64), ispe(64, 48)]] * 2),
    'two-hdlr.heic': lambda: case(hdlr=2),
    'two-meta.heic': two_meta,
    'two-ftyp.heic': lambda: case(ftyp=2),
    'two-ipma-alike.heic': lambda: two_ipma(0),
    'two-ipma-unlike.heic': lambda: two_ipma(1),
    'item-in-iinf-twice.heic': infe_twice,
    'item-in-iloc-twice.heic': iloc_twice,
    'item-in-ipma-twice.heic': ipma_twice,
    'two-ispe.heic': lambda: properties_after_ispe(ispe(16000, 16000)),
    'two-irot.heic': lambda: properties_after_ispe(box(b'irot', b'\x01'), box(b'irot', b'\x01')),
    'iinf-count-short.heic': lambda: case(iinf_count=1),
    'dimg-twice.heic': dimg_twice,
    'ispe-smaller-than-coded.heic': lambda: case(pitm=[1], ipco=[[HVCC, ispe(16, 16), ispe(64, 48)]]),
    'tiles-of-one-item.heic': tiles_of_one_item,
    'grid-of-itself.heic': grid_of_itself,
    'unknown-items.heic': unknown_items,
    'tiles-4096-extents-1001.heic': lambda: tiles_naming_one_grid(1001),
    'tiles-4096-extents-32.heic': lambda: tiles_naming_one_grid(32),
    'ipma-3300000-entries.heic': lambda: many_ipma_entries(3300000),
    'ipma-16000-entries.heic': lambda: many_ipma_entries(16000),
    'ipma-16383-entries.heic': lambda: many_ipma_entries(16383),
}


def main(args):
    if args[:1] == ['--list']:
        print('\n'.join(FILES))
        return
    if not args:
        raise SystemExit(__doc__)
    out = pathlib.Path(args[0])
    out.mkdir(parents=True, exist_ok=True)
    for name in args[1:] or FILES:
        (out / name).write_bytes(heic(FILES[name]()))


if __name__ == '__main__':
    main(sys.argv[1:])
