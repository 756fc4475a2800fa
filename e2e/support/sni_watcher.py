#!/usr/bin/python3
# A minimal StatusNotifier host for tests, on the bus of DBUS_SESSION_BUS_ADDRESS: it takes the
# watcher's name, and for every item that registers prints one JSON line with the item's
# properties and its dbusmenu entries, again whenever they change. Lines on stdin act on the last
# item: "click LABEL" sends a dbusmenu "clicked" to the first entry whose raw label is LABEL,
# "middle" asks for the item's secondary activation.
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
items = []
last_menu = []
pending = {"report": None}


def say(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def flatten(node, out):
    node_id, props, children = node
    for child in children:
        cid, cprops, _ = child
        if not cprops.get("visible", True):
            continue
        if cprops.get("type") == "separator":
            out.append({"id": int(cid), "separator": True})
        else:
            out.append(
                {"id": int(cid), "label": str(cprops.get("label", "")), "enabled": bool(cprops.get("enabled", True))}
            )
    return out


def report():
    pending["report"] = None
    if not items:
        return False
    name, path = items[-1]
    try:
        obj = bus.get_object(name, path)
        props = obj.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
        menu_obj = bus.get_object(name, props["Menu"])
        _, layout = menu_obj.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        global last_menu
        last_menu = flatten(layout, [])
        say(
            {
                "id": str(props.get("Id", "")),
                "title": str(props.get("Title", "")),
                "label": str(props.get("XAyatanaLabel", "")),
                "status": str(props.get("Status", "")),
                "iconName": str(props.get("IconName", "")),
                "iconThemePath": str(props.get("IconThemePath", "")),
                "menu": last_menu,
            }
        )
    except dbus.DBusException as e:
        say({"error": str(e)})
    return False


def report_soon(*_args, **_kw):
    if pending["report"] is None:
        pending["report"] = GLib.timeout_add(150, report)


class Watcher(dbus.service.Object):
    def __init__(self):
        self.name = dbus.service.BusName(WATCHER, bus)
        super().__init__(self.name, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)
        for signal in ("NewTitle", "NewIcon", "NewStatus", "XAyatanaNewLabel"):
            bus.add_signal_receiver(report_soon, signal, ITEM, name, path)
        bus.add_signal_receiver(report_soon, "LayoutUpdated", MENU, name)
        bus.add_signal_receiver(report_soon, "ItemsPropertiesUpdated", MENU, name)
        report_soon()

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in items], signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


def on_command(source, _condition):
    line = source.readline()
    if not line:
        loop.quit()
        return False
    command, _, arg = line.rstrip("\n").partition(" ")
    if not items:
        say({"error": "no item"})
        return True
    name, path = items[-1]
    try:
        if command == "click":
            entry = next(e for e in last_menu if e.get("label") == arg)
            props = bus.get_object(name, path).GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
            bus.get_object(name, props["Menu"]).Event(
                dbus.Int32(entry["id"]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                dbus_interface=MENU,
            )
            say({"clicked": arg})
        elif command == "middle":
            bus.get_object(name, path).SecondaryActivate(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM)
            say({"middle": True})
    except (StopIteration, dbus.DBusException) as e:
        say({"error": f"{command} {arg}: {e}"})
    return True


watcher = Watcher()
say({"ready": True})
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
loop.run()
