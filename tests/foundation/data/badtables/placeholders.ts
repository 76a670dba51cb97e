<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>placeholders</name>
    <message>
        <source>镜头 %@ 尚未同步：</source>
        <translation>Shot not synced yet:</translation>
    </message>
</context>
</TS>
