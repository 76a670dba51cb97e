<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>beta</name>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
</context>
</TS>
