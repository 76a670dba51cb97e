<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>alpha</name>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>只在甲</source>
        <translation>Only in alpha</translation>
    </message>
    <message>
        <source>%lld 个苹果</source>
        <translation>%lld apples</translation>
    </message>
</context>
</TS>
