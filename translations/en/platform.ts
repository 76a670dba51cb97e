<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>platform</name>
    <message>
        <source>远景</source>
        <translation>Wide shot</translation>
    </message>
    <message>
        <source>全景</source>
        <translation>Full shot</translation>
    </message>
    <message>
        <source>中景</source>
        <translation>Medium shot</translation>
    </message>
    <message>
        <source>近景</source>
        <translation>Medium close-up</translation>
    </message>
    <message>
        <source>特写</source>
        <translation>Close-up</translation>
    </message>
    <message>
        <source>大特写</source>
        <translation>Extreme close-up</translation>
    </message>
    <message>
        <source>推</source>
        <translation>Push in</translation>
    </message>
    <message>
        <source>拉</source>
        <translation>Pull out</translation>
    </message>
    <message>
        <source>摇</source>
        <translation>Pan</translation>
    </message>
    <message>
        <source>移</source>
        <translation>Truck</translation>
    </message>
    <message>
        <source>跟</source>
        <translation>Follow</translation>
    </message>
    <message>
        <source>升降</source>
        <translation>Crane</translation>
    </message>
    <message>
        <source>环绕</source>
        <translation>Orbit</translation>
    </message>
    <message>
        <source>手持</source>
        <translation>Handheld</translation>
    </message>
    <message>
        <source>固定</source>
        <translation>Static</translation>
    </message>
    <message>
        <source>日出</source>
        <translation>Sunrise</translation>
    </message>
    <message>
        <source>日景</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>黄昏</source>
        <translation>Dusk</translation>
    </message>
    <message>
        <source>夜景</source>
        <translation>Night</translation>
    </message>
    <message numerus="yes">
        <source>删除了 %lld 张参考图</source>
        <translation>
            <numerusform>removed %lld reference image</numerusform>
            <numerusform>removed %lld reference images</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>添加了 %lld 张参考图</source>
        <translation>
            <numerusform>added %lld reference image</numerusform>
            <numerusform>added %lld reference images</numerusform>
        </translation>
    </message>
    <message>
        <source>更换了参考图</source>
        <translation>replaced the reference images</translation>
    </message>
    <message>
        <source>更换了封面</source>
        <translation>changed the cover</translation>
    </message>
    <message>
        <source>调整了参考图顺序</source>
        <translation>reordered the reference images</translation>
    </message>
    <message numerus="yes">
        <source>图册已满，%lld 张图片未恢复</source>
        <translation>
            <numerusform>The gallery is full; %lld image was not restored</numerusform>
            <numerusform>The gallery is full; %lld images were not restored</numerusform>
        </translation>
    </message>
</context>
</TS>
