<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Korvana</name>
    <message>
        <source>镜头</source>
        <translation>Shot</translation>
    </message>
</context>
</TS>
